# Compiles a folder of built page files into a C++ source that defines the asset table.
#
#   brisenvolt_embed_assets(<output.cpp> DIR <folder> MEDIA_TYPE_DIR <folder with media_type.*>)
#
# The file list is globbed with CONFIGURE_DEPENDS, so a rebuilt page with new hashed names
# re-runs the configure step, and every listed file is a dependency of the generated source.

pkg_check_modules(BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)

function(brisenvolt_embed_assets output)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "DIR;MEDIA_TYPE_DIR" "")
  if(NOT EXISTS "${arg_DIR}/index.html")
    message(FATAL_ERROR
      "The built page is missing (${arg_DIR}/index.html).\n"
      "Run `bash scripts/build-page.sh` first, then configure again.")
  endif()
  file(GLOB_RECURSE files LIST_DIRECTORIES false CONFIGURE_DEPENDS "${arg_DIR}/*")
  list(SORT files)

  if(NOT TARGET brisenvolt_embed_assets_tool)
    add_executable(brisenvolt_embed_assets_tool
      ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/embed_assets.cpp
      ${arg_MEDIA_TYPE_DIR}/media_type.cpp)
    target_include_directories(brisenvolt_embed_assets_tool PRIVATE ${arg_MEDIA_TYPE_DIR})
    target_link_libraries(brisenvolt_embed_assets_tool PRIVATE PkgConfig::BROTLIENC brisenvolt_warnings)
  endif()

  add_custom_command(
    OUTPUT ${output}
    COMMAND brisenvolt_embed_assets_tool ${output} ${arg_DIR} ${files}
    DEPENDS brisenvolt_embed_assets_tool ${files}
    COMMENT "Compressing the built page into the asset table"
    VERBATIM)
endfunction()
