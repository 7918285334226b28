# awk -v version=V -v maintainer='Name <user@host>' -v epoch=SECONDS -f debian-changelog.awk \
#     CHANGELOG.md
#
# The Debian changelog of logo2dat V, from CHANGELOG.md: the entry of V and every older one.
# "## [1.0.0] - 2026-12-20" starts an entry, "### Added" a group, "- " an item, and the items
# are wrapped to 79 columns. An entry is stamped with the start of its day, but V's with the
# time EPOCH (the commit's) if that falls on its day: two releases of one day then have times
# that follow each other, as Debian wants. Needs LC_ALL=C (for date's day and month names).
function flush_item() {
    if (item == "") return
    wrap("    - ", "      ", item)
    item = ""
}
function wrap(first, rest, text,    words, n, i, line) {
    n = split(text, words, " ")
    line = first words[1]
    for (i = 2; i <= n; i++) {
        if (length(line) + 1 + length(words[i]) > 79) {
            print line
            line = rest words[i]
        } else {
            line = line " " words[i]
        }
    }
    print line
}
function end_entry() {
    flush_item()
    if (!in_entry) return
    cmd = "date -u -R -d " date
    if (v == version && epoch != "") {
        day = "date -u +%F -d @" epoch
        if ((day | getline epoch_date) <= 0) { bad = "cannot read the time " epoch; exit 1 }
        close(day)
        if (epoch_date == date) cmd = "date -u -R -d @" epoch
    }
    if ((cmd | getline stamp) <= 0) { bad = "cannot read the date " date; exit 1 }
    close(cmd)
    print ""
    print " -- " maintainer "  " stamp
    in_entry = 0
}
/^## \[/ {
    end_entry()
    if (!match($0, /^## \[[^]]+\] - [0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]$/)) {
        if (started && $0 !~ /^## \[Unreleased\]/) { bad = "bad entry line: " $0; exit 1 }
        next
    }
    v = substr($0, 5); sub(/\].*/, "", v)
    date = $NF
    if (v == version) started = 1
    if (!started) next
    if (entries++) print ""
    print "logo2dat (" v ") unstable; urgency=medium"
    print ""
    in_entry = 1
    next
}
!in_entry { next }
/^### / { flush_item(); print "  * " substr($0, 5) ":"; next }
/^- / { flush_item(); item = substr($0, 3); next }
/^  +[^ ]/ && item != "" { line = $0; sub(/^ +/, "", line); item = item " " line; next }
/^[[:space:]]*$/ { flush_item(); next }
{ bad = "cannot read line " NR ": " $0; exit 1 }
END {
    if (bad == "") end_entry()
    if (bad != "") { print bad > "/dev/stderr"; exit 1 }
    if (!entries) { print "no entry \"## [" version "] - YYYY-MM-DD\"" > "/dev/stderr"; exit 1 }
}
