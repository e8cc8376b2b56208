# The fuzz targets: each is fuzz/<name>.cpp with its seed corpus in fuzz/corpus/<name>/. Read by
# fuzz/CMakeLists.txt (libFuzzer builds) and tests/fuzz/CMakeLists.txt (standalone smoke runs).
set(ZOVIZ_FUZZ_TARGETS receive_path reply_decoders enc_file)
set(ZOVIZ_FUZZ_DIR ${CMAKE_CURRENT_LIST_DIR})
