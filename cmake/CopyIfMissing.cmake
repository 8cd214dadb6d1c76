# cmake -DSOURCE=from -DTARGET=to -P CopyIfMissing.cmake
# Copies a file that the program may later replace with its own (the news
# downloaded over the shipped ones) only where there is none yet.
if(NOT EXISTS "${TARGET}")
    configure_file("${SOURCE}" "${TARGET}" COPYONLY)
endif()
