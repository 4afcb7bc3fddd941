# The libraries below src/, from the bottom up: a library includes headers of, and links to, only
# libraries on a lower line. Libraries on one line do not see each other.
set(KERNO_LAYERS
    "platform"
    "core"
    "records assets"
    "link updater"
    "setup storage displays"
    "export"
    "session"
    "exportui"
    "mainwindow")

# The line number of a library folder in KERNO_LAYERS, -1 when it is not there.
function(kerno_layer_rank dir out)
    set(_rank 0)
    foreach(_line IN LISTS KERNO_LAYERS)
        string(REPLACE " " ";" _names "${_line}")
        if(dir IN_LIST _names)
            set(${out} ${_rank} PARENT_SCOPE)
            return()
        endif()
        math(EXPR _rank "${_rank} + 1")
    endforeach()
    set(${out} -1 PARENT_SCOPE)
endfunction()
