#!/bin/sh
# Regenerates the FLV test files in this folder from ffmpeg's built-in test sources.
# Every encoder runs single-threaded with bit-exact flags, so the same ffmpeg build gives
# byte-identical files. Usage: tests/data/make_fixtures.sh [output folder]
set -eu

out=${1:-$(dirname "$0")}
ffmpeg=${FFMPEG:-ffmpeg}

# Options shared by every run: no banner, overwrite. The output options: no metadata copied
# from the sources, no encoder version strings, one thread.
common="-hide_banner -v error -y"
obits="-map_metadata -1 -fflags +bitexact"
vbits="-flags:v +bitexact -threads 1"
abits="-flags:a +bitexact"
# Fixed GOP: no scene-cut keyframes, so keyframes fall exactly every -g frames.
x264="-x264-params threads=1:scenecut=0 -pix_fmt yuv420p"

run() {
    echo "$*" >&2
    "$ffmpeg" "$@"
}

byte() {  # byte FILE OFFSET: the unsigned value of one byte
    od -An -tu1 -j "$2" -N1 "$1" | tr -d ' '
}

put_byte() {  # put_byte FILE OFFSET VALUE
    printf "\\$(printf %03o "$3")" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}

# set_config_times FILE MS: gives the AAC and AVC sequence-header tags among the first ten
# tags the timestamp MS (24 low bits, then the extension byte).
set_config_times() {
    pos=13  # the first tag header: 9-byte file header, 4-byte previous-tag-size
    n=0
    size=$(wc -c <"$1")
    while [ $n -lt 10 ] && [ $((pos + 15)) -le "$size" ]; do
        type=$(byte "$1" $pos)
        data=$(( ($(byte "$1" $((pos + 1))) << 16) | ($(byte "$1" $((pos + 2))) << 8) |
                 $(byte "$1" $((pos + 3))) ))
        first=$(byte "$1" $((pos + 11)))
        second=$(byte "$1" $((pos + 12)))
        if { [ "$type" -eq 8 ] && [ $((first >> 4)) -eq 10 ]; } ||
           { [ "$type" -eq 9 ] && [ $((first & 15)) -eq 7 ]; }; then
            if [ "$second" -eq 0 ]; then
                put_byte "$1" $((pos + 4)) $((($2 >> 16) & 255))
                put_byte "$1" $((pos + 5)) $((($2 >> 8) & 255))
                put_byte "$1" $((pos + 6)) $(($2 & 255))
                put_byte "$1" $((pos + 7)) $((($2 >> 24) & 255))
            fi
        fi
        pos=$((pos + 11 + data + 4))
        n=$((n + 1))
    done
}

# H.264 Main with two B-frames (composition times), AAC-LC 44100 Hz stereo; 3 s.
run $common \
    -f lavfi -i testsrc2=size=320x240:rate=25:duration=3 \
    -f lavfi -i sine=frequency=440:sample_rate=44100:duration=3 \
    $obits \
    -c:v libx264 -preset veryfast -profile:v main -bf 2 -g 25 -b:v 120k $x264 $vbits \
    -c:a aac -b:a 48k -ac 2 $abits \
    "$out/h264_aac.flv"

# Sorenson Spark 320x240 (picture size code 5) at 15 fps, MP3 22050 Hz mono; 3 s.
run $common \
    -f lavfi -i testsrc=size=320x240:rate=15:duration=3 \
    -f lavfi -i sine=frequency=660:sample_rate=22050:duration=3 \
    $obits \
    -c:v flv1 -b:v 150k -g 15 $vbits \
    -c:a libmp3lame -b:a 32k -ac 1 $abits \
    "$out/flv1_mp3.flv"

# Audio only: AAC-LC 22050 Hz mono (the tag's flag byte still says 44100 Hz stereo; the
# real rate is in the AAC sequence header); 3 s.
run $common \
    -f lavfi -i sine=frequency=330:sample_rate=22050:duration=3 \
    $obits \
    -c:a aac -b:a 32k -ac 1 $abits \
    "$out/audio_only.flv"

# Video only: H.264 Baseline (no B-frames) 160x120 at 15 fps; 3 s.
run $common \
    -f lavfi -i testsrc2=size=160x120:rate=15:duration=3 \
    $obits \
    -c:v libx264 -preset veryfast -profile:v baseline -g 15 -b:v 60k $x264 $vbits \
    "$out/video_only.flv"

# Keyframe table in the metadata: H.264 160x120 at 25 fps with a keyframe every 12 frames
# (0.48 s), AAC 44100 Hz mono; 5 s.
run $common \
    -f lavfi -i testsrc2=size=160x120:rate=25:duration=5 \
    -f lavfi -i sine=frequency=550:sample_rate=44100:duration=5 \
    $obits \
    -c:v libx264 -preset veryfast -profile:v main -bf 2 -g 12 -b:v 60k $x264 $vbits \
    -c:a aac -b:a 32k -ac 1 $abits \
    -flvflags add_keyframe_index \
    "$out/keyframes.flv"

# Every timestamp 5000 ms later: h264_aac.flv remuxed with its timestamps kept (-copyts) and
# moved by 5 s. The tag bodies are those of h264_aac.flv. The muxer writes the AVC and AAC
# sequence-header tags with timestamp 0 whatever the offset, so those two are set to 5000
# afterwards; the onMetaData tag stays at 0.
run $common \
    -i "$out/h264_aac.flv" \
    $obits -c copy -copyts -output_ts_offset 5 \
    "$out/shifted.flv"
set_config_times "$out/shifted.flv" 5000

# The README's example: H.264 + AAC with title, author and copyright strings and a keyframe
# table in the metadata; 2 s.
run $common \
    -f lavfi -i testsrc2=size=320x240:rate=25:duration=2 \
    -f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 \
    $obits \
    -metadata title="flvff sample" -metadata author="flvff tests" \
    -metadata copyright="Public domain test pattern" \
    -c:v libx264 -preset veryfast -profile:v main -bf 2 -g 25 -b:v 100k $x264 $vbits \
    -c:a aac -b:a 48k -ac 2 $abits \
    -flvflags add_keyframe_index \
    "$out/sample.flv"

# No onMetaData tag: H.264 Main 160x90 (coded 160x96, cropped) at 25 fps, AAC-LC 22050 Hz
# mono; 20 s. The picture size is only in the AVC sequence header, the rates and durations
# only in the tags.
run $common \
    -f lavfi -i testsrc2=size=160x90:rate=25:duration=20 \
    -f lavfi -i sine=frequency=440:sample_rate=22050:duration=20 \
    $obits \
    -c:v libx264 -preset veryfast -profile:v main -bf 2 -g 50 -b:v 16k $x264 $vbits \
    -c:a aac -b:a 12k -ac 1 $abits \
    -flvflags no_metadata \
    "$out/h264_aac_no_metadata.flv"

# No onMetaData tag, audio only: MP3 22050 Hz mono; 3 s, too short for the usual audio
# rate measurement.
run $common \
    -f lavfi -i sine=frequency=660:sample_rate=22050:duration=3 \
    $obits \
    -c:a libmp3lame -b:a 32k -ac 1 $abits \
    -flvflags no_metadata \
    "$out/mp3_no_metadata.flv"

# Broken on purpose: h264_aac.flv cut off at byte 30000, inside the body of a tag.
head -c 30000 "$out/h264_aac.flv" >"$out/truncated.flv"
# Broken on purpose: mp3_no_metadata.flv cut off at byte 6000, inside the body of a tag
# that the first pass reaches.
head -c 6000 "$out/mp3_no_metadata.flv" >"$out/mp3_cut.flv"

# H.264 Main with up to three B-frames none of which is a reference (no B-pyramid), AAC-LC
# 44100 Hz mono; 160x120, 2 s. The slice types put these pictures in presentation order.
run $common \
    -f lavfi -i testsrc2=size=160x120:rate=25:duration=2 \
    -f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 \
    $obits \
    -c:v libx264 -preset veryfast -profile:v main -bf 3 -g 25 -b:v 60k \
    -x264-params threads=1:scenecut=0:b-pyramid=none -pix_fmt yuv420p $vbits \
    -c:a aac -b:a 32k -ac 1 $abits \
    "$out/h264_bframes.flv"

# H.264 High with three B-frames and a B-pyramid (the middle B picture is a reference and
# decoded before the others), video only; 160x120, 2 s.
run $common \
    -f lavfi -i testsrc2=size=160x120:rate=25:duration=2 \
    $obits \
    -c:v libx264 -preset veryfast -profile:v high -bf 3 -g 25 -b:v 60k \
    -x264-params threads=1:scenecut=0:b-pyramid=normal -pix_fmt yuv420p $vbits \
    "$out/h264_pyramid.flv"

# Screen video (codec 3) 96x64 at 10 fps with a keyframe every second, ADPCM 22050 Hz mono;
# 2 s.
run $common \
    -f lavfi -i testsrc=size=96x64:rate=10:duration=2 \
    -f lavfi -i sine=frequency=440:sample_rate=22050:duration=2 \
    $obits \
    -c:v flashsv -g 10 $vbits \
    -c:a adpcm_swf -ac 1 $abits \
    "$out/screen_adpcm.flv"

# Nellymoser 22050 Hz mono (sound format 6), audio only; 2 s.
run $common \
    -f lavfi -i sine=frequency=440:sample_rate=22050:duration=2 \
    $obits -c:a nellymoser -ac 1 $abits \
    "$out/nellymoser.flv"

# Linear PCM (sound format 0), audio only, 11025 Hz mono, 8-bit unsigned and 16-bit; 1 s.
run $common \
    -f lavfi -i sine=frequency=440:sample_rate=11025:duration=1 \
    $obits -c:a pcm_u8 -ac 1 $abits \
    "$out/pcm8.flv"
run $common \
    -f lavfi -i sine=frequency=440:sample_rate=11025:duration=1 \
    $obits -c:a pcm_s16be -ac 1 $abits \
    "$out/pcm16.flv"

# Seeking fixtures: small pictures, so that the files stay small while the seeks have
# several keyframes and audio positions to choose from.

# H.264 Main with three B-frames and a keyframe every 2 s (50 frames), AAC 22050 Hz mono;
# 5 s. ffmpeg writes the AVC end-of-sequence tag last, after the last audio tags. The second
# file has the keyframe table in the metadata: its first entry is the first keyframe, after
# the AVC and AAC sequence headers.
for name in h264_bf3 h264_bf3_index; do
    flvflags=""
    if [ $name = h264_bf3_index ]; then flvflags="-flvflags add_keyframe_index"; fi
    run $common \
        -f lavfi -i testsrc2=size=96x64:rate=25:duration=5 \
        -f lavfi -i sine=frequency=440:sample_rate=22050:duration=5 \
        $obits \
        -c:v libx264 -preset veryfast -profile:v main -bf 3 -g 50 -b:v 40k $x264 $vbits \
        -c:a aac -b:a 24k -ac 1 $abits $flvflags \
        "$out/$name.flv"
done

# Sorenson Spark and MP3 at 25 and at 50 frames per second, a keyframe every second; 4 s.
for fps in 25 50; do
    run $common \
        -f lavfi -i testsrc=size=96x64:rate=$fps:duration=4 \
        -f lavfi -i sine=frequency=660:sample_rate=22050:duration=4 \
        $obits \
        -c:v flv1 -b:v 60k -g $fps $vbits \
        -c:a libmp3lame -b:a 32k -ac 1 $abits \
        "$out/flv1_mp3_$fps.flv"
done

# A still image: one H.264 frame (sequence header, keyframe, end of sequence, all at time
# 0) and 2 s of AAC. The audio input starts 0.1 s late so that the encoder's priming does
# not move the video after time 0.
run $common \
    -f lavfi -i testsrc2=size=96x64:rate=25:duration=0.04 \
    -itsoffset 0.1 -f lavfi -i sine=frequency=440:sample_rate=22050:duration=2 \
    $obits \
    -c:v libx264 -preset veryfast -profile:v main $x264 $vbits \
    -c:a aac -b:a 24k -ac 1 $abits \
    "$out/still_image.flv"

# ---- Stream facts: sound formats whose rate the flag bits do not tell.

# Audio only, mono, 1 s each: Nellymoser at 8000 Hz (sound format 5) and 16000 Hz (format
# 4), G.711 A-law and mu-law at 8000 Hz (formats 7, 8), Speex at 16000 Hz (format 11). The
# flag bytes' rate bits say 5512 Hz (0x52, 0x42, 0x72, 0x82) and 11025 Hz (Speex, 0xB6).
for entry in nellymoser_8k:nellymoser:8000 nellymoser_16k:nellymoser:16000 \
    pcm_alaw:pcm_alaw:8000 pcm_mulaw:pcm_mulaw:8000 speex:libspeex:16000; do
    name=${entry%%:*}
    rest=${entry#*:}
    codec=${rest%%:*}
    rate=${rest#*:}
    run $common \
        -f lavfi -i sine=frequency=440:sample_rate=$rate:duration=1 \
        $obits -c:a "$codec" -ac 1 $abits \
        "$out/$name.flv"
done

# ---- Stream facts: a zero-filled region after the first tags.

# first_tag_of_type FILE TYPE: the offset of the previous-tag-size field in front of the
# file's first tag of that type.
first_tag_of_type() {
    pos=13
    size=$(wc -c <"$1")
    while [ $((pos + 11)) -le "$size" ]; do
        if [ "$(byte "$1" $pos)" -eq "$2" ]; then
            echo $((pos - 4))
            return
        fi
        data=$(( ($(byte "$1" $((pos + 1))) << 16) | ($(byte "$1" $((pos + 2))) << 8) |
                 $(byte "$1" $((pos + 3))) ))
        pos=$((pos + 11 + data + 4))
    done
}

# h264_bf3.flv with, in front of its first audio tag (the AAC sequence header), what a
# recorder that leaves zero-filled regions writes: an audio tag header (200 bytes at 0 ms)
# whose body is zeros, and 6000 more zero bytes after it.
at=$(first_tag_of_type "$out/h264_bf3.flv" 8)
{
    head -c "$at" "$out/h264_bf3.flv"
    dd if="$out/h264_bf3.flv" bs=1 skip="$at" count=4 status=none
    printf '\010\000\000\310\000\000\000\000\000\000\000'
    head -c 6200 /dev/zero
    tail -c +$((at + 1)) "$out/h264_bf3.flv"
} >"$out/zero_region.flv"

# H.264 order and configuration fixtures.

# An open group of pictures: x264's recovery-point I pictures (not IDR) every 25 frames,
# whose leading B pictures (a pyramid of three) refer back across them; AAC 22050 Hz mono;
# 3 s.
run $common \
    -f lavfi -i testsrc2=size=160x120:rate=25:duration=3 \
    -f lavfi -i sine=frequency=440:sample_rate=22050:duration=3 \
    $obits \
    -c:v libx264 -preset veryfast -profile:v high -bf 3 -g 25 -b:v 60k \
    -x264-params threads=1:scenecut=0:open-gop=1:b-pyramid=normal -pix_fmt yuv420p $vbits \
    -c:a aac -b:a 24k -ac 1 $abits \
    "$out/h264_open_gop.flv"

# The two halves of a file whose configuration changes: 320x240, then 640x480, 2 s each,
# B-pyramid, no metadata. The tests join them (the second half's tags 2000 ms later, after
# the first half's, its own sequence header first), which no ffmpeg muxer writes by itself.
for size in 320x240 640x480; do
    run $common \
        -f lavfi -i testsrc2=size=$size:rate=25:duration=2 \
        $obits \
        -c:v libx264 -preset veryfast -profile:v main -bf 3 -g 25 -b:v 60k $x264 $vbits \
        -flvflags no_metadata \
        "$out/h264_part_$size.flv"
done

# HTTP-FLV delivery: 12 s each, a keyframe every second (25 frames), small pictures. H.264
# Main and AAC without and with the keyframe index in the metadata, H.264 alone, AAC alone
# and MP3 alone.
for name in http_h264_aac http_h264_aac_index http_h264 http_aac http_mp3; do
    video="-f lavfi -i testsrc2=size=96x64:rate=25:duration=12"
    audio="-f lavfi -i sine=frequency=440:sample_rate=22050:duration=12"
    vcodec="-c:v libx264 -preset veryfast -profile:v main -bf 2 -g 25 -b:v 30k $x264 $vbits"
    acodec="-c:a aac -b:a 24k -ac 1 $abits"
    flvflags=""
    case $name in
        http_h264_aac_index) flvflags="-flvflags add_keyframe_index" ;;
        http_h264) audio="" acodec="" ;;
        http_aac) video="" vcodec="" ;;
        http_mp3) video="" vcodec="" acodec="-c:a libmp3lame -b:a 32k -ac 1 $abits" ;;
    esac
    run $common $video $audio $obits $vcodec $acodec $flvflags "$out/$name.flv"
done
