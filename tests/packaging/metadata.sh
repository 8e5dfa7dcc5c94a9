#!/usr/bin/env bash
# The software centre's metainfo is valid, names the installed desktop entry and screenshots
# that are in the repository, and its newest release, like the Debian changelog's newest entry,
# is the version of the build.
#
#   metadata.sh SOURCE_DIR PROJECT_VERSION
set -u
source_dir="$1"
version="$2"
metainfo="$source_dir/packaging/org.example.lichtsieb.metainfo.xml"
fail=0

if ! appstreamcli validate --no-net "$metainfo"; then
    echo "FAIL: appstreamcli does not take the metainfo"
    fail=1
fi
launchable=$(sed -n 's:.*<launchable type="desktop-id">\(.*\)</launchable>.*:\1:p' "$metainfo")
if [ -z "$launchable" ] || [ ! -f "$source_dir/packaging/$launchable" ]; then
    echo "FAIL: the metainfo launches '$launchable', which is not the desktop entry in packaging/"
    fail=1
fi
shots=$(grep -o '<image[^>]*>[^<]*</image>' "$metainfo" | sed 's/<[^>]*>//g')
if [ -z "$shots" ]; then
    echo "FAIL: the metainfo shows no screenshot"
    fail=1
fi
for url in $shots; do
    path=${url#*/raw/main/}
    if [ "$path" = "$url" ] || [ ! -f "$source_dir/$path" ]; then
        echo "FAIL: screenshot $url is no file of the repository"
        fail=1
    fi
done
newest=$(grep -o '<release version="[^"]*"' "$metainfo" | head -1 | sed 's/.*"\(.*\)"/\1/')
if [ "$newest" != "$version" ]; then
    echo "FAIL: the newest release of the metainfo is '$newest', the build is $version"
    fail=1
fi
changelog=$(sed -n '1s/^lichtsieb (\([^)-]*\)-[0-9]*).*/\1/p' "$source_dir/packaging/debian/changelog")
if [ "$changelog" != "$version" ]; then
    echo "FAIL: the Debian changelog's newest entry is '$changelog' (upstream part), the build is $version"
    fail=1
fi
[ "$fail" = 0 ] && echo "PASS: metainfo valid, its screenshots and releases match the repository and build"
exit "$fail"
