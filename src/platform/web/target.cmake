# The web container loads libxml2's HTML parser at run time, with the first page it parses
# (platform/web/HtmlDocument.cpp), and the PDF reader module with the first document it shows.
if(DEFINED lib)
  target_compile_definitions(${lib} PRIVATE LUMO_PDF_MODULE="$<TARGET_FILE:lumo_pdf_module>")
  add_dependencies(${lib} lumo_pdf_module)
endif()
