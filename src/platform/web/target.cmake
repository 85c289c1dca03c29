# The web container parses HTML with libxml2 directly (the request layer loads it when its first
# document is parsed).
if(DEFINED lib)
  target_link_libraries(${lib} PUBLIC PkgConfig::LIBXML2)
endif()
