# The pdf: printer target: a PDF writer of the program's own, over fontconfig (which finds the
# font file), FreeType (the glyphs and their advances), HarfBuzz's subsetter (the embedded
# font holds only the glyphs used) and libdeflate (the streams). The renderer is a module of its
# own, booklist-pdf.so, that the program loads only when a pdf: target prints, so that no
# other run maps those libraries. Without them the program still builds, and pdf: targets
# are unavailable.
option(BOOKLIST_PDF "Render pdf: printer targets (needs fontconfig, FreeType, HarfBuzz, libdeflate)" ON)

if(BOOKLIST_PDF)
  find_package(PkgConfig QUIET)
  if(PKG_CONFIG_FOUND)
    # hb_subset_input_set_flags and HB_SUBSET_FLAGS_RETAIN_GIDS need HarfBuzz 2.9.
    pkg_check_modules(BOOKLIST_PDF_LIBS QUIET IMPORTED_TARGET
                      fontconfig freetype2 harfbuzz-subset>=2.9 harfbuzz libdeflate)
  endif()
endif()

include(GNUInstallDirs)
set(BOOKLIST_PDF_RENDERER ${PROJECT_SOURCE_DIR}/src/pdf/pdf_listing.cc
    ${PROJECT_SOURCE_DIR}/src/pdf/pdf_module.cc)
if(BOOKLIST_PDF_LIBS_FOUND)
  list(APPEND BOOKLIST_PDF_RENDERER ${PROJECT_SOURCE_DIR}/src/pdf/pdf_file.cc
       ${PROJECT_SOURCE_DIR}/src/pdf/pdf_font.cc)
endif()
# The program finds the module beside itself (the build tree) or in the library folder of
# its installed tree, given relative to the program's own folder.
set(BOOKLIST_PDF_MODULE_DESTINATION ${CMAKE_INSTALL_LIBDIR}/booklist)
file(RELATIVE_PATH BOOKLIST_PDF_MODULE_DIR ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_FULL_LIBDIR}/booklist)
set_property(SOURCE ${PROJECT_SOURCE_DIR}/src/host/printer/page_drawer.cc TARGET_DIRECTORY booklist_core
             APPEND PROPERTY COMPILE_DEFINITIONS BOOKLIST_PDF_MODULE_DIR="${BOOKLIST_PDF_MODULE_DIR}")

# The renderer, compiled once for the module and the tests: position-independent, and
# exporting nothing but what the module's own visibility lets out.
add_library(booklist_pdf_objects OBJECT ${BOOKLIST_PDF_RENDERER})
target_include_directories(booklist_pdf_objects PRIVATE ${PROJECT_SOURCE_DIR}/src)
set_target_properties(booklist_pdf_objects PROPERTIES
  POSITION_INDEPENDENT_CODE ON CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
if(BOOKLIST_PDF_LIBS_FOUND)
  target_link_libraries(booklist_pdf_objects PRIVATE PkgConfig::BOOKLIST_PDF_LIBS)
  target_compile_definitions(booklist_pdf_objects PRIVATE BOOKLIST_HAVE_PDF=1)
endif()

# The test binary links the renderer and its table directly (without PDF support, the
# stand-in that fails).
if(BOOKLIST_TESTS)
  add_library(booklist_pdf_static STATIC $<TARGET_OBJECTS:booklist_pdf_objects>)
  target_link_libraries(booklist_pdf_static PUBLIC booklist_core)
  # The tests read their reference pictures (PNG) with zlib.
  find_package(ZLIB REQUIRED)
  target_link_libraries(booklist_pdf_static PUBLIC ZLIB::ZLIB)
  if(BOOKLIST_PDF_LIBS_FOUND)
    target_link_libraries(booklist_pdf_static PUBLIC PkgConfig::BOOKLIST_PDF_LIBS)
    # The tests of the writer's parts (its strings, its font) need them too.
    target_compile_definitions(booklist_pdf_static PUBLIC BOOKLIST_HAVE_PDF=1)
  endif()
endif()

if(BOOKLIST_PDF_LIBS_FOUND)
  # The module holds its own copy of the glyph table and exports only its entry table.
  add_library(booklist_pdf MODULE $<TARGET_OBJECTS:booklist_pdf_objects>
              ${PROJECT_SOURCE_DIR}/src/text/cp437.cc)
  target_include_directories(booklist_pdf PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(booklist_pdf PRIVATE PkgConfig::BOOKLIST_PDF_LIBS)
  target_compile_definitions(booklist_pdf PRIVATE BOOKLIST_HAVE_PDF=1)
  # The file name is PDF_MODULE_FILE (src/pdf/pdf_module.h); beside the program in the build.
  set_target_properties(booklist_pdf PROPERTIES
    PREFIX "" OUTPUT_NAME booklist-pdf
    LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  if(NOT BOOKLIST_SANITIZE)
    # Every symbol resolved at link time; a sanitizer runtime may come from the program.
    target_link_options(booklist_pdf PRIVATE -Wl,-z,defs)
  endif()
  add_dependencies(booklist booklist_pdf)
  install(TARGETS booklist_pdf LIBRARY DESTINATION ${BOOKLIST_PDF_MODULE_DESTINATION})
  message(STATUS "PDF printer target: on (module booklist-pdf.so: fontconfig, FreeType, HarfBuzz, libdeflate)")
else()
  message(STATUS "PDF printer target: off (fontconfig, freetype2, harfbuzz-subset >= 2.9 or libdeflate not found)")
endif()
