# A sanitizer build instruments everything, the tests included, and stops at
# the first report so that CI cannot pass over one.
if(VELNOR_SANITIZE)
  add_compile_options(-fsanitize=${VELNOR_SANITIZE} -fno-sanitize-recover=all
                      -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=${VELNOR_SANITIZE})
endif()

# The fuzz build instruments the library for coverage; only the fuzz targets
# themselves link libFuzzer's main.
if(VELNOR_BUILD_FUZZERS)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined
                      -fno-sanitize-recover=all -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=address,undefined)
endif()
