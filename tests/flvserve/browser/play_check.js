// Plays files served by flvserve over HTTP in headless Chromium with mpegts.js, and seeks
// in them. Usage: node play_check.js CHROMIUM BASE_URL NAME:SEEKTYPE:SEEK,SEEK,... ...
// Prints one JSON line per file: what the page saw (errors, times, decoded frames, each
// seek's resume time). Exits 0 once every file was tried; the caller judges the lines.
'use strict';
const path = require('path');
const puppeteer = require('puppeteer-core');

const [chromium, base, ...specs] = process.argv.slice(2);
const mpegtsScript = path.join(__dirname, 'node_modules', 'mpegts.js', 'dist', 'mpegts.js');

// Runs in the page: plays url, waits for 2 s of media, then seeks to each time.
async function playInPage(url, seekType, seeks, lazy) {
    const errors = [];
    const video = document.createElement('video');
    video.muted = true;
    document.body.appendChild(video);
    video.addEventListener('error', () => errors.push('video: ' + (video.error && video.error.message)));
    const player = mpegts.createPlayer({type: 'flv', url, isLive: false}, {
        seekType,
        enableWorker: false,
        // Load little ahead, so that seeks and the loads after a pause go to the server.
        lazyLoad: lazy,
        lazyLoadMaxDuration: 1,
        lazyLoadRecoverDuration: 0.5,
    });
    player.on(mpegts.Events.ERROR, (type, detail, info) =>
        errors.push(`mpegts: ${type} ${detail} ${JSON.stringify(info)}`));
    let hasVideo = null;
    player.on(mpegts.Events.MEDIA_INFO, (info) => { hasVideo = !!info.hasVideo; });
    player.attachMediaElement(video);
    player.load();
    const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
    const waitFor = async (condition, ms) => {
        const end = Date.now() + ms;
        while (Date.now() < end) {
            if (condition()) return true;
            await sleep(25);
        }
        return condition();
    };
    const frames = () => video.getVideoPlaybackQuality().totalVideoFrames;
    const result = {url, seekType, errors, seeks: []};
    // play() settles only once there is media: not awaited, so that a file that never
    // plays ends in the wait below.
    video.play().catch((error) => errors.push('play: ' + error));
    video.playbackRate = 2;
    result.played = await waitFor(() => video.currentTime > 2, 8000);
    result.time = video.currentTime;
    const ranges = [];
    for (let i = 0; i < video.buffered.length; ++i)
        ranges.push([video.buffered.start(i), video.buffered.end(i)]);
    result.buffered = ranges;
    result.readyState = video.readyState;
    result.hasVideo = hasVideo;
    result.framesAt2s = frames();
    await sleep(200);
    result.framesLater = frames();
    for (const asked of seeks) {
        video.currentTime = asked;
        const seeked = await waitFor(() => !video.seeking && video.readyState >= 3, 5000);
        const resumed = video.currentTime;
        const before = frames();
        const playedOn = await waitFor(
            () => video.currentTime > Math.min(resumed + 0.5, video.duration - 0.2) &&
                (!hasVideo || frames() > before), 5000);
        result.seeks.push({asked, seeked, resumed, playedOn, framesBefore: before,
                           framesAfter: frames(), paused: video.paused, ended: video.ended});
    }
    result.errors = errors;
    player.destroy();
    return result;
}

(async () => {
    const args = ['--autoplay-policy=no-user-gesture-required', '--mute-audio'];
    if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
    const browser = await puppeteer.launch(
        {executablePath: chromium, headless: true, args, protocolTimeout: 60000});
    try {
        for (const spec of specs) {
            const [name, seekType, seekList, load] = spec.split(':');
            const seeks = seekList ? seekList.split(',').map(Number) : [];
            const page = await browser.newPage();
            // A slow link, so that the player cannot have the whole file before it seeks.
            const cdp = await page.createCDPSession();
            await cdp.send('Network.enable');
            await cdp.send('Network.emulateNetworkConditions', {
                offline: false, latency: 0, downloadThroughput: 24000, uploadThroughput: 1e6});
            if (process.env.PLAY_CHECK_LOG) page.on('console', (m) => console.error(m.text()));
            await page.setContent('<!DOCTYPE html><html><body></body></html>');
            await page.addScriptTag({path: mpegtsScript});
            const support = await page.evaluate(() => ({
                mp3: MediaSource.isTypeSupported('audio/mpeg'),
                avcAac: MediaSource.isTypeSupported('video/mp4; codecs="avc1.42E01E,mp4a.40.2"'),
            }));
            let result;
            try {
                result = await page.evaluate(playInPage, base + '/' + name, seekType, seeks,
                                             load !== 'eager');
            } catch (error) {
                result = {url: base + '/' + name, errors: ['page: ' + error.message], seeks: []};
            }
            result.name = name;
            result.support = support;
            console.log(JSON.stringify(result));
            await page.close();
        }
    } finally {
        await browser.close();
    }
})().catch((error) => {
    console.error('play_check: ' + error.stack);
    process.exit(2);
});
