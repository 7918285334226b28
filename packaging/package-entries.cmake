# The entries of a package as every packer makes them: whoever packs, under whatever umask.
# Included by the CPack hooks that make a package again from its files
# (cpack-archive-entries.cmake, cpack-deb-installed-size.cmake):
#
#   logo2dat_fix_entries(<tree> <epoch>)
#
# Every directory and program of <tree> 0755, every other file 0644, no set-id or sticky bit
# (a directory takes its parent's set-group-ID), each at <epoch>, the commit's time. CPack
# stages the files with the packer's umask (its directories 0700 under umask 077) and the
# hooks unpack them with it.

function(logo2dat_fix_entries tree epoch)
    execute_process(COMMAND chmod -R u=rwX,go=rX,a-st "${tree}" COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND find "${tree}" -exec touch -h -d "@${epoch}" {} +
                    COMMAND_ERROR_IS_FATAL ANY)
endfunction()
