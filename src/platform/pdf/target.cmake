# poppler is called from this folder only, and only through the module that the web view loads
# with the first document it shows (platform/web/WebView.cpp, LUMO_PDF_MODULE). The folder's own
# library is linked by nobody's code, so nothing else links poppler (and its thirty-odd libraries).
if(DEFINED lib)
  target_include_directories(${lib} PRIVATE ${POPPLER_CPP_INCLUDE_DIRS})
  add_library(lumo_pdf_module MODULE ${CMAKE_SOURCE_DIR}/src/platform/pdf/PdfText.cpp)
  target_include_directories(lumo_pdf_module PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(lumo_pdf_module PRIVATE PkgConfig::POPPLER_CPP)
  set_target_properties(lumo_pdf_module PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
endif()
