# The sandbox reads and writes its XML messages with libxml2 directly (the application loads it
# when its first document is parsed).
if(DEFINED lib)
  target_link_libraries(${lib} PUBLIC PkgConfig::LIBXML2)
endif()
