# Sanitizers apply to the whole native build so that every library and test is instrumented alike.
if(TAVURO_SANITIZE)
  if(WIN32)
    message(FATAL_ERROR "sanitizers are only available in the native build")
  endif()
  add_compile_options(-fsanitize=${TAVURO_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${TAVURO_SANITIZE})
endif()
# The fuzz build instruments every library for coverage; only the fuzz targets link libFuzzer.
if(TAVURO_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
