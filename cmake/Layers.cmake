# One static library per layer folder. Sources are picked up from the folder
# (main.cpp excluded: it is the program of that folder, if any).
#
#   tav_layer(<name> [FOLDER <folder>] [ONLY <files>] [EXCEPT <files>] [DEPS <layers>] [LIBS <libs>])
#
# FOLDER defaults to the name; ONLY takes just the named files of the folder
# (paths relative to it, without extension), EXCEPT leaves them out. A layer
# may include the headers of itself and of the layers it depends on, directly
# or through them; an include of any other layer's header stops the build of
# the layer's target with a message naming both layers (cmake/CheckLayer.cmake).

set(TAV_LAYER_CHECK_DIR ${CMAKE_BINARY_DIR}/layercheck)
set_property(GLOBAL PROPERTY TAV_LAYER_NAMES "")

# Which layer a header belongs to is decided by its folder, except for the
# files a layer takes from a folder it shares (ONLY): those are recorded here.
function(_tav_layer_owns name folder files)
  foreach(f ${files})
    set_property(GLOBAL APPEND PROPERTY TAV_LAYER_FILE_OWNERS "${folder}/${f}=${name}")
  endforeach()
endfunction()

function(tav_layer name)
  cmake_parse_arguments(L "" "FOLDER" "DEPS;LIBS;ONLY;EXCEPT" ${ARGN})
  if(NOT L_FOLDER)
    set(L_FOLDER ${name})
  endif()
  set(dir ${CMAKE_SOURCE_DIR}/${L_FOLDER})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h ${dir}/*.qrc)
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  if(L_ONLY)
    set(picked "")
    foreach(f ${L_ONLY})
      set(kept ${srcs})
      list(FILTER kept INCLUDE REGEX "^${dir}/${f}\\.[a-z]+$")
      list(APPEND picked ${kept})
    endforeach()
    set(srcs ${picked})
    _tav_layer_owns(${name} ${L_FOLDER} "${L_ONLY}")
  endif()
  foreach(f ${L_EXCEPT})
    list(FILTER srcs EXCLUDE REGEX "^${dir}/${f}\\.[a-z]+$")
  endforeach()
  set(cpps ${srcs})
  list(FILTER cpps INCLUDE REGEX "\\.cpp$")

  # Layers this one may include: itself and everything below it.
  set(allowed ${name})
  set(deps "")
  foreach(d ${L_DEPS})
    list(APPEND deps tav_${d})
    get_property(below GLOBAL PROPERTY TAV_LAYER_ALLOWED_${d})
    if(NOT below)
      message(FATAL_ERROR "Layer ${name} depends on ${d}, which is not declared before it")
    endif()
    list(APPEND allowed ${below})
  endforeach()
  list(REMOVE_DUPLICATES allowed)
  set_property(GLOBAL PROPERTY TAV_LAYER_ALLOWED_${name} ${allowed})
  set_property(GLOBAL APPEND PROPERTY TAV_LAYER_NAMES ${name})
  set_property(GLOBAL PROPERTY TAV_LAYER_FOLDER_${name} ${L_FOLDER})

  if(cpps)
    add_library(tav_${name} STATIC ${srcs})
    target_include_directories(tav_${name} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
    target_link_libraries(tav_${name} PUBLIC ${deps} ${L_LIBS})

    # The include check runs before the layer compiles, and again whenever one of its files changes.
    set(list_file ${TAV_LAYER_CHECK_DIR}/${name}.files)
    set(stamp ${TAV_LAYER_CHECK_DIR}/${name}.stamp)
    string(REPLACE ";" "\n" lines "${srcs}")
    file(WRITE ${list_file}.new "${lines}\n")
    file(COPY_FILE ${list_file}.new ${list_file} ONLY_IF_DIFFERENT)
    add_custom_command(
      OUTPUT ${stamp}
      COMMAND ${CMAKE_COMMAND} -DLAYER=${name} -DFILES=${list_file} -DMAP=${TAV_LAYER_CHECK_DIR}/layers.map
              -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DSTAMP=${stamp} -P ${CMAKE_SOURCE_DIR}/cmake/CheckLayer.cmake
      DEPENDS ${srcs} ${list_file} ${TAV_LAYER_CHECK_DIR}/layers.map ${CMAKE_SOURCE_DIR}/cmake/CheckLayer.cmake
      COMMENT "Checking the includes of layer ${name}"
      VERBATIM)
    add_custom_target(tav_${name}_layercheck DEPENDS ${stamp})
    add_dependencies(tav_${name} tav_${name}_layercheck)
  else()
    add_library(tav_${name} INTERFACE)
    target_include_directories(tav_${name} INTERFACE ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
    target_link_libraries(tav_${name} INTERFACE ${deps} ${L_LIBS})
  endif()
endfunction()

# Writes what the include checks read: per layer its folder and the layers it
# may include, and the files a layer takes from a shared folder. Call after
# the last tav_layer.
function(tav_layers_done)
  get_property(names GLOBAL PROPERTY TAV_LAYER_NAMES)
  get_property(owners GLOBAL PROPERTY TAV_LAYER_FILE_OWNERS)
  set(text "")
  foreach(n ${names})
    get_property(folder GLOBAL PROPERTY TAV_LAYER_FOLDER_${n})
    get_property(allowed GLOBAL PROPERTY TAV_LAYER_ALLOWED_${n})
    string(REPLACE ";" "," allowed "${allowed}")
    string(APPEND text "layer ${n} ${folder} ${allowed}\n")
  endforeach()
  foreach(o ${owners})
    string(APPEND text "file ${o}\n")
  endforeach()
  file(WRITE ${TAV_LAYER_CHECK_DIR}/layers.map.new "${text}")
  file(COPY_FILE ${TAV_LAYER_CHECK_DIR}/layers.map.new ${TAV_LAYER_CHECK_DIR}/layers.map ONLY_IF_DIFFERENT)
endfunction()

function(tav_program prog folder)
  if(EXISTS ${CMAKE_SOURCE_DIR}/${folder}/main.cpp)
    add_executable(${prog} ${CMAKE_SOURCE_DIR}/${folder}/main.cpp)
    target_link_libraries(${prog} PRIVATE tav_${folder})
  endif()
endfunction()
