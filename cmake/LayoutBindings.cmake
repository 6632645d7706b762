# Splits a window layout in two: the layout without its connections, for
# uic, and the connections as a table that the window binds through the
# guard (platform/ui/Binding.h).
#   cmake -DIN=X.ui -DNAME=X -DOUT_UI=... -DOUT_H=... -P LayoutBindings.cmake
cmake_minimum_required(VERSION 3.25)
file(READ "${IN}" layout)
set(rows "")
string(FIND "${layout}" "<connections>" begin)
if(begin GREATER -1)
  string(FIND "${layout}" "</connections>" end)
  math(EXPR after "${end} + 14")
  math(EXPR length "${after} - ${begin}")
  string(SUBSTRING "${layout}" ${begin} ${length} connections)
  string(SUBSTRING "${layout}" 0 ${begin} head)
  string(SUBSTRING "${layout}" ${after} -1 tail)
  set(layout "${head}${tail}")
  while(TRUE)
    string(FIND "${connections}" "<connection>" c)
    if(c EQUAL -1)
      break()
    endif()
    string(FIND "${connections}" "</connection>" e)
    math(EXPR len "${e} - ${c}")
    string(SUBSTRING "${connections}" ${c} ${len} one)
    math(EXPR rest "${e} + 13")
    string(SUBSTRING "${connections}" ${rest} -1 connections)
    foreach(field sender signal receiver slot)
      string(REGEX MATCH "<${field}>([^<]*)</${field}>" matched "${one}")
      set(${field} "${CMAKE_MATCH_1}")
    endforeach()
    string(APPEND rows "    {\"${sender}\", \"${signal}\", \"${receiver}\", \"${slot}\"},\n")
  endwhile()
endif()
file(WRITE "${OUT_UI}" "${layout}")
file(WRITE "${OUT_H}" "// Made by the build from ${NAME}.ui: the layout's connections.
#pragma once
#include \"platform/ui/Binding.h\"

namespace layout {
inline constexpr platform::LayoutBinding ${NAME}[] = {
${rows}};
} // namespace layout
")
