# The pdf: printer target: cairo draws the PDF, pango sets the glyphs, fontconfig finds the
# font. Without them the program still builds, and pdf: targets are unavailable.
option(BOOKLIST_PDF "Render pdf: printer targets (needs cairo, pango and fontconfig)" ON)

if(BOOKLIST_PDF)
  find_package(PkgConfig QUIET)
  if(PKG_CONFIG_FOUND)
    # pango_font_has_char and pango_context_set_round_glyph_positions need pango 1.44.
    pkg_check_modules(BOOKLIST_PDF_LIBS QUIET IMPORTED_TARGET
                      cairo-pdf pangocairo>=1.44 fontconfig)
  endif()
endif()

if(BOOKLIST_PDF_LIBS_FOUND)
  target_link_libraries(booklist_core PRIVATE PkgConfig::BOOKLIST_PDF_LIBS)
  target_compile_definitions(booklist_core PUBLIC BOOKLIST_HAVE_PDF=1)
  message(STATUS "PDF printer target: on (cairo, pangocairo, fontconfig)")
else()
  message(STATUS "PDF printer target: off (cairo, pangocairo >= 1.44 or fontconfig not found)")
endif()
