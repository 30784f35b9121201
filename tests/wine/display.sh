# Sourced (POSIX sh) by the Windows stage and by tests/run-wine.sh: an X display for Wine,
# never the developer's, larger than the main window (1320x800) so a --shot picture under
# the windows platform keeps the window's size.
#   kr_start_display <file>   starts Xvfb (its process in xvfb_pid), exports DISPLAY once
#                             the server is ready; fails, with DISPLAY untouched, when it
#                             is not ready within a minute. <file> is left holding the
#                             display's number.
kr_start_display() {
    : >"$1"
    # -noreset: between two tests no client may be left, and a resetting server refuses the
    # next test's connection.
    Xvfb -displayfd 5 -nolisten tcp -noreset -screen 0 1600x1000x24 5>"$1" >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 600); do # up to a minute on a loaded machine
        [ -s "$1" ] && break
        sleep 0.1
    done
    [ -s "$1" ] || return 1
    DISPLAY=":$(cat "$1")"
    export DISPLAY
}
