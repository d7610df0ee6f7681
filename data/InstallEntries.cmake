# Install-time script (see CMakeLists.txt): writes the desktop entry and the systemd user
# unit with the full path of the programs under the install prefix in force.

# A path as one argument of an Exec= line of a desktop entry or a systemd unit: quoted
# when it holds characters those lines would otherwise split or expand. Both formats
# write a literal "%" as "%%".
function(zelu_exec_argument path out)
  if(path MATCHES "[ \t\"'\\\\$`%;]")
    string(REPLACE "\\" "\\\\" path "${path}")
    string(REPLACE "\"" "\\\"" path "${path}")
    string(REPLACE "$" "\\$" path "${path}")
    string(REPLACE "`" "\\`" path "${path}")
    set(path "\"${path}\"")
  endif()
  string(REPLACE "%" "%%" path "${path}")
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

macro(zelu_install_configured template destination)
  set(zelu_target "$ENV{DESTDIR}${destination}")
  message(STATUS "Installing: ${zelu_target}")
  file(READ "${ZELU_SOURCE_DATA}/${template}" zelu_text)
  string(CONFIGURE "${zelu_text}" zelu_text @ONLY)
  file(WRITE "${zelu_target}" "${zelu_text}")
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${destination}")
endmacro()

set(zelu_bin "${CMAKE_INSTALL_PREFIX}/${ZELU_BINDIR}")
zelu_exec_argument("${zelu_bin}/zelu-desktop" ZELU_DESKTOP_EXEC)
set(ZELU_DESKTOP_TRYEXEC "${zelu_bin}/zelu-desktop")
zelu_exec_argument("${zelu_bin}/zelu" ZELU_CLI_EXEC)

zelu_install_configured(zelu-desktop.desktop.in "${CMAKE_INSTALL_PREFIX}/${ZELU_DATADIR}/applications/zelu-desktop.desktop")
zelu_install_configured(zelu-sync.service.in "${CMAKE_INSTALL_PREFIX}/lib/systemd/user/zelu-sync.service")
