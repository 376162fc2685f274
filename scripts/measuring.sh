#!/usr/bin/env bash
# Sourced by the scripts that measure a running program (scripts/measure.sh, scripts/windows.sh
# measure): waiting for its frames and the summary of its run. The program's calls are traced one
# a line, each line's time stamp in milliseconds first; a frame is a line that holds the marker
# of the call ending it (" SDL_RenderPresent(", say).

# How many frames TRACE holds so far; 0 while it does not exist.
quorvel_frames() {  # quorvel_frames TRACE MARKER
    local c
    c=$(grep -c "$2" "$1" 2>/dev/null) || true
    echo "${c:-0}"
}

# Waits until TRACE holds FRAMES frames; exits with status 1 if the program PID ends first.
quorvel_wait_for_frames() {  # quorvel_wait_for_frames PID NAME TRACE MARKER FRAMES
    while [ "$(quorvel_frames "$3" "$4")" -lt "$5" ]; do
        kill -0 "$1" 2>/dev/null || { echo "measure: $2 ended early" >&2; exit 1; }
        sleep 0.1
    done
}

# The first FRAMES frames of TRACE: how many there are, with `first` the time of the first one
# after the program's start, and frames per second from the second frame to the last.
quorvel_frame_summary() {  # quorvel_frame_summary TRACE MARKER FRAMES [first]
    awk -v marker="$2" -v want="$3" -v first="${4:-}" '
        index($0, marker) { n++; t[n] = $1 }
        END {
            if (n > want) n = want
            printf "frames counted:          %d\n", n
            if (first != "") printf "first frame after start: %.1f ms\n", t[1]
            printf "frames per second:       %.2f (frames 2..%d)\n", (n - 1) * 1000 / (t[n] - t[1]), n
        }' "$1"
}

# From /usr/bin/time -v's report TIME: CPU use (NOTE after it), wall clock, peak resident memory
# and exit status.
quorvel_time_summary() {  # quorvel_time_summary TIME [NOTE]
    awk -F': ' -v note="${2:-}" '
        /Percent of CPU/ { printf "CPU use:                 %s of one core%s\n", $2, note }
        /Elapsed \(wall clock\)/ { printf "wall clock:              %s\n", $2 }
        /Maximum resident/ { printf "peak resident memory:    %s KiB\n", $2 }
        /Exit status/ { printf "exit status:             %s\n", $2 }' "$1"
}
