# tlbgen_binding(<target> RIDL <file> MODE SERVER|CLIENT)
#
# Makes the static library <target> from the binding that tlbgen generates for the description
# <file> (Vellacor.ridl gives Vellacor_TLB.h, which its users include). SERVER: the binding and
# the type library in the section ".typelib". CLIENT: the binding and the Co<Class>::CreateRemote
# calls, which need the activation calls of the object RPC; they sit in an object of their own,
# so a program that does not call them links without it.
#
# Every program that links <target> keeps the binding's registration of its interfaces (and, in
# SERVER mode, the ".typelib" section): the link asks for a symbol of the binding's object.
function(tlbgen_binding target)
  cmake_parse_arguments(ARG "" "RIDL;MODE" "" ${ARGN})
  if(NOT ARG_RIDL OR NOT ARG_MODE MATCHES "^(SERVER|CLIENT)$")
    message(FATAL_ERROR "tlbgen_binding(${target} RIDL <file> MODE SERVER|CLIENT)")
  endif()
  get_filename_component(ridl ${ARG_RIDL} ABSOLUTE)
  get_filename_component(stem ${ridl} NAME_WE)
  string(TOLOWER ${ARG_MODE} mode)
  set(base ${stem}_TLB)
  set(anchor ${base}_${mode}_linked)
  set(outdir ${CMAKE_CURRENT_BINARY_DIR}/${target}-generated)
  set(outputs ${outdir}/${base}.h ${outdir}/${base}.cpp)
  if(mode STREQUAL "server")
    list(APPEND outputs ${outdir}/${base}_typelib.cpp)
  else()
    list(APPEND outputs ${outdir}/${base}_remote.cpp)
  endif()

  file(MAKE_DIRECTORY ${outdir})
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND tlbgen --mode ${mode} --base ${base} --anchor ${anchor} --out-dir ${outdir} ${ridl}
    DEPENDS tlbgen ${ridl}
    COMMENT "tlbgen: ${stem}.ridl -> ${base} (${mode})"
    VERBATIM)

  add_library(${target} STATIC ${outputs})
  target_include_directories(${target} PUBLIC ${outdir})
  target_link_libraries(${target} PUBLIC automation_core automation_typelib)
  if(mode STREQUAL "client" AND TARGET automation_rpc)
    target_link_libraries(${target} PUBLIC automation_rpc)
  endif()
  target_link_options(${target} INTERFACE "LINKER:--undefined=${anchor}")
  project_defaults(${target})
endfunction()
