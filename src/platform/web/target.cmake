# The web container loads libxml2's HTML parser at run time, with the first page it parses
# (platform/web/HtmlDocument.cpp); nothing links it.
