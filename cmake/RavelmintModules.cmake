# Helpers shared by the module folders.
#
# A module library takes every .cpp below its folder, so adding a source file needs no
# build-file edit. Its headers are reached as "<prefix>/<File>.h" (prefix "config" for
# core/config, "feed" for feed/, "app/set" for app/set) through an include folder of its own
# in the build tree, which holds nothing but a link named <prefix> to the module's folder.
# That folder is exported only to the libraries that link the module, so an include of a
# module that is not a declared dependency does not compile.

function(ravelmint_optional_subdirectory dir)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
    add_subdirectory(${dir})
  endif()
endfunction()

# ravelmint_module_library(<target> [INCLUDE_AS <prefix>] [MODULES ...] [PUBLIC_LIBS ...]
#                          [PRIVATE_LIBS ...])
# MODULES are the module libraries this one uses (its headers may include theirs);
# PUBLIC_LIBS and PRIVATE_LIBS are outside libraries. Without INCLUDE_AS the folder itself is
# the include root (for a module whose only subfolder already names it).
function(ravelmint_module_library target)
  cmake_parse_arguments(ARG "" "INCLUDE_AS" "MODULES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  if(ARG_INCLUDE_AS)
    set(include_root ${CMAKE_BINARY_DIR}/include/${target})
    set(link ${include_root}/${ARG_INCLUDE_AS})
    get_filename_component(link_parent ${link} DIRECTORY)
    file(MAKE_DIRECTORY ${link_parent})
    if(IS_SYMLINK ${link} OR EXISTS ${link})
      file(REMOVE ${link})
    endif()
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${link} SYMBOLIC)
  else()
    set(include_root ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  set_property(GLOBAL APPEND PROPERTY RAVELMINT_MODULE_LIBRARIES ${target})

  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${include_root})
    target_link_libraries(${target} INTERFACE ${ARG_MODULES} ${ARG_PUBLIC_LIBS} ${ARG_PRIVATE_LIBS})
    return()
  endif()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${include_root})
  target_link_libraries(${target} PUBLIC ${ARG_MODULES} ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
endfunction()

# Every Qt-free module library declared so far (the test and benchmark programs link them
# all; an application suite adds its own area's library).
function(ravelmint_core_module_libraries out)
  get_property(modules GLOBAL PROPERTY RAVELMINT_MODULE_LIBRARIES)
  list(FILTER modules EXCLUDE REGEX "^ravelmint_app_")
  set(${out} ${modules} PARENT_SCOPE)
endfunction()
