# Runs at install time (cmake --install), when the prefix is known: installs
# the desktop entry with Exec naming the installed binary by its full path.
# In: TAVRO_APP_ID, TAVRO_BINDIR, TAVRO_DATADIR, TAVRO_ENTRY_IN, TAVRO_ENTRY_WORK
# and install()'s own CMAKE_INSTALL_PREFIX (DESTDIR is added by file(INSTALL)).
foreach(_dir BINDIR DATADIR)
  set(_${_dir} "${TAVRO_${_dir}}")
  if(NOT IS_ABSOLUTE "${_${_dir}}")
    set(_${_dir} "${CMAKE_INSTALL_PREFIX}/${_${_dir}}")
  endif()
endforeach()
set(TAVRO_EXEC "${_BINDIR}/tavro")
# A path with a space or a reserved character becomes one quoted argument, in
# which ", `, $ and \ take a backslash; the entry's own escaping then doubles
# every backslash.
if(TAVRO_EXEC MATCHES "[ \t\"'\\><~|&;$*?#()`]")
  string(REGEX REPLACE "([\"`$\\])" "\\\\\\1" TAVRO_EXEC "${TAVRO_EXEC}")
  string(REPLACE "\\" "\\\\" TAVRO_EXEC "${TAVRO_EXEC}")
  set(TAVRO_EXEC "\"${TAVRO_EXEC}\"")
endif()
string(REPLACE "%" "%%" TAVRO_EXEC "${TAVRO_EXEC}")
# One work folder per destination, so two installs at once never share a file.
string(SHA1 _key "$ENV{DESTDIR}|${CMAKE_INSTALL_PREFIX}")
set(_entry "${TAVRO_ENTRY_WORK}/${_key}/${TAVRO_APP_ID}.desktop")
configure_file("${TAVRO_ENTRY_IN}" "${_entry}" @ONLY)
file(INSTALL DESTINATION "${_DATADIR}/applications" TYPE FILE FILES "${_entry}")
