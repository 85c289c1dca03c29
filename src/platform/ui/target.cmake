# Views are drawn into pictures (view snapshots) with cairo and pango, which the first snapshot
# loads (ViewSnapshot.cpp): only their headers here.
if(DEFINED lib)
  target_include_directories(${lib} PUBLIC ${PANGOCAIRO_INCLUDE_DIRS})
endif()
