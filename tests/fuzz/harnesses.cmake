# The fuzz harnesses, listed once. tests/fuzz/CMakeLists.txt builds each as a libFuzzer
# executable (<name>_fuzzer.cpp); the test executables compile them in and replay their
# corpora (tests/fuzz_corpus_test.cpp, tests/flvserve/flvserve_fuzz_corpus_test.cpp)
# through a header made from these lists; run-fuzzers.sh runs whatever CMake built.
#   FLVFF_FUZZERS     the plug-in's (and the reference host's) entry points
#   FLVSERVE_FUZZERS  flvserve's, built where the server is
set(FLVFF_FUZZERS file_format amf_value flv_parsers url_options h264_reader)
set(FLVSERVE_FUZZERS rtmp_handshake rtmp_chunk amf0_command http_request)

# Writes header, which compiles in every harness named after it under an entry point of its
# own (FuzzEntry_<name>) and defines FLVFF_FUZZ_HARNESSES as the list's {"name", entry}
# pairs, in order.
function(flvff_write_fuzz_harnesses header)
  set(text "// Made by CMake from tests/fuzz/harnesses.cmake: every fuzz harness of the list.\n")
  set(table "")
  foreach(name IN LISTS ARGN)
    string(APPEND text "#define FLVFF_FUZZ_ENTRY FuzzEntry_${name}\n"
                       "#include \"fuzz/${name}_fuzzer.cpp\"\n"
                       "#undef FLVFF_FUZZ_ENTRY\n")
    string(APPEND table " \\\n    {\"${name}\", FuzzEntry_${name}},")
  endforeach()
  string(APPEND text "#define FLVFF_FUZZ_HARNESSES${table}\n")
  file(CONFIGURE OUTPUT ${header} CONTENT "${text}" @ONLY)
endfunction()
