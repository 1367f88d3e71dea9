# Run by CPack on the packages it has made.  It stores the members of a
# Debian package (an ar archive: debian-binary, control.tar.gz, data.tar.gz)
# with the modes of the files it wrote them from, which follow the umask of
# the build (0600 under umask 077); they are set to 0644 here, as dpkg-deb
# writes them, so that the package's bytes do not depend on the umask.
file(WRITE "${CPACK_TOPLEVEL_DIRECTORY}/member-mode" "100644  ")
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "\\.deb$")
    continue()
  endif()
  file(SIZE "${package}" size)
  # Each member: a 60-byte header (name 16, date 12, owner 6, group 6, mode
  # 8, size 10, end 2), then its bytes, padded to an even count.
  set(at 8)
  while(at LESS size)
    file(READ "${package}" header OFFSET ${at} LIMIT 60)
    string(SUBSTRING "${header}" 48 10 length)
    string(STRIP "${length}" length)
    if(NOT length MATCHES "^[0-9]+$")
      message(FATAL_ERROR "${package}: no ar member header at byte ${at}")
    endif()
    math(EXPR mode_at "${at} + 40")
    execute_process(COMMAND dd "of=${package}" bs=1 seek=${mode_at} conv=notrunc status=none
                    INPUT_FILE "${CPACK_TOPLEVEL_DIRECTORY}/member-mode" COMMAND_ERROR_IS_FATAL ANY)
    math(EXPR at "${at} + 60 + ${length} + ${length} % 2")
  endwhile()
endforeach()
