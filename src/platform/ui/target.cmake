# Views are drawn into pictures (view snapshots) with cairo and pango.
if(DEFINED lib)
  target_link_libraries(${lib} PUBLIC PkgConfig::PANGOCAIRO)
endif()
