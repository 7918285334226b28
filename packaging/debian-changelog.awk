# awk -v version=V -v maintainer='Name <user@host>' -v epoch=SECONDS -v commit=HASH \
#     -f debian-changelog.awk CHANGELOG.md
#
# The Debian changelog of logo2dat V, from CHANGELOG.md. Where V is a release ("## [V] -
# YYYY-MM-DD"), its entry and every older one. Where it is not (a snapshot, such as
# 1.1.0+git20261221.47d96e9), an entry of its own for COMMIT, with the items of
# "## [Unreleased]" if there are any, then every release. "### Added" starts a group, "- " an
# item, and the items are wrapped to 79 columns.
#
# Debian wants every entry later than the one below it, whatever day the package is made: a
# release is stamped with the start of its day, one minute later for each older release of
# the same day, and a snapshot with EPOCH, its commit's time, or a minute after the newest
# release if that is later. So the stamps depend on CHANGELOG.md and the commit alone. Needs
# LC_ALL=C (for date's names of days and months).
function fail(why) {
    if (bad == "") bad = why
    if (!ending) exit 1
}
function run(command,    result) {
    if ((command | getline result) <= 0) fail("cannot run: " command)
    close(command)
    return result
}
function add(text) {
    body[count] = body[count] text "\n"
}
function flush_item() {
    if (item == "") return
    body[count] = body[count] wrapped("    - ", "      ", item)
    item = ""
}
# text as lines of at most 79 columns, the first starting with first, the others with rest.
function wrapped(first, rest, text,    words, n, i, line, lines) {
    n = split(text, words, " ")
    line = first words[1]
    for (i = 2; i <= n; i++) {
        if (length(line) + 1 + length(words[i]) > 79) {
            lines = lines line "\n"
            line = rest words[i]
        } else {
            line = line " " words[i]
        }
    }
    return lines line "\n"
}
function entry(name, stamp, text) {
    if (printed++) print ""
    print "logo2dat (" name ") unstable; urgency=medium"
    print ""
    printf "%s", text
    print ""
    print " -- " maintainer "  " run("date -u -R -d @" stamp)
}
BEGIN { count = 0; unreleased = "" }
/^## \[Unreleased\]$/ {
    if (count > 0 || in_unreleased) fail("line " NR ": [Unreleased] must be the first heading")
    in_unreleased = 1
    next
}
/^## \[/ {
    flush_item()
    if (!match($0, /^## \[[^]]+\] - [0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]$/))
        fail("bad entry line " NR ": " $0)
    if (in_unreleased) unreleased = body[0]
    in_unreleased = 0
    count++
    name[count] = substr($0, 5); sub(/\].*/, "", name[count])
    day[count] = $NF
    next
}
!count && !in_unreleased { next }
/^### / {
    flush_item()
    add("  * " substr($0, 5) ":")
    next
}
/^- / { flush_item(); item = substr($0, 3); next }
/^  +[^ ]/ && item != "" { line = $0; sub(/^ +/, "", line); item = item " " line; next }
/^[[:space:]]*$/ { flush_item(); next }
{ fail("cannot read line " NR ": " $0) }
END {
    ending = 1
    if (bad == "") {
        flush_item()
        if (in_unreleased) unreleased = body[0]
        if (!count) fail("no release entry \"## [VERSION] - YYYY-MM-DD\"")
        # From the oldest release to the newest, each a minute after the one before at least.
        for (i = count; i >= 1 && bad == ""; i--) {
            stamp[i] = run("date -u +%s -d " day[i])
            if (i < count && day[i] < day[i + 1])
                fail("[" name[i] "] is dated before the older [" name[i + 1] "]")
            if (i < count && stamp[i] <= stamp[i + 1]) stamp[i] = stamp[i + 1] + 60
            if (name[i] == version) first = i
        }
    }
    if (bad == "" && !first) {
        first = 1
        if (epoch !~ /^[0-9]+$/ || commit !~ /^[0-9a-f]+$/)
            fail("version " version " is no release in the changelog, and its commit and time are not given")
        else
            entry(version, epoch > stamp[1] ? epoch : stamp[1] + 60,
                  wrapped("  * ", "    ", "A snapshot of commit " commit ", not a release.") unreleased)
    }
    for (i = first; i <= count && bad == ""; i++) entry(name[i], stamp[i], body[i])
    if (bad != "") {
        print "debian-changelog.awk: " bad > "/dev/stderr"
        exit 1
    }
}
