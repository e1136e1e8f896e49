# The panel's screens: each folder holds a screen's QML beside the C++ view model it binds to. They
# join the panel's QML module (Orvane.Panel), so that the root view and the shared components reach
# them and they reach the components. Included by app/shell/panel/CMakeLists.txt, in the module's
# own scope, where its QML compiler rules must live.

# orvane_screen_files(QML <files> SOURCES <files>): one screen folder's files, relative to it.
function(orvane_screen_files)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "" "QML;SOURCES")
  get_filename_component(folder "${CMAKE_CURRENT_LIST_FILE}" DIRECTORY)
  set(qml_files)
  foreach(file IN LISTS arg_QML)
    set_source_files_properties("${folder}/${file}" PROPERTIES QT_RESOURCE_ALIAS "${file}")
    list(APPEND qml_files "${folder}/${file}")
  endforeach()
  if(qml_files)
    qt_target_qml_sources(orvane_panel QML_FILES ${qml_files})
  endif()
  if(arg_SOURCES)
    list(TRANSFORM arg_SOURCES PREPEND "${folder}/")
    target_sources(orvane_panel PRIVATE ${arg_SOURCES})
    # The module's type registration includes the view models' headers by their bare names.
    target_include_directories(orvane_panel PRIVATE "${folder}")
  endif()
endfunction()

foreach(screen IN ITEMS home diagnostics preferences transfer)
  include(${CMAKE_CURRENT_LIST_DIR}/${screen}/screen.cmake)
endforeach()
