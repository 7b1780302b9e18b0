#!/bin/sh
# Stands in for vorn7240 when help2man reads its help: --help gives the program's own help and
# then every command's, laid out in the paragraphs help2man turns into the manual page's
# sections (a COMMANDS section with one subsection per command, and EXIT STATUS). Everything
# else goes to the program unchanged.
#   vorn7240-help.sh PROGRAM --help|--version
set -eu
program=$1
shift
if [ "$*" != --help ]; then
    exec "$program" "$@"
fi

# The program's help up to its list of commands; the exit codes come once, at the end.
help=$("$program" --help)
printf '%s\n' "$help" | sed '/^Subcommands:/,$d'

echo '*Commands*'
commands=$(printf '%s\n' "$help" | sed -n '/^Subcommands:/,/^$/p' | awk 'NR > 1 && NF { print $1 }')
[ -n "$commands" ] || {
    echo "vorn7240-help.sh: $program lists no commands" >&2
    exit 1
}
for command in $commands; do
    # "Usage: vorn7240 ain [OPTIONS]" becomes the subsection's title, the command's description
    # its first paragraph, and its arguments and options (without -h,--help) tagged paragraphs.
    "$program" "$command" --help | sed '/^Exit codes:/,$d' | awk '
        # Before the usage line: the description, and a note such as "[Exactly 1 of the
        # following options is required]" that becomes a sentence of it.
        !usage && /^Usage: / {
            usage = 1
            sub(/^Usage: /, "")
            print $0 ":"
            print "  " description
            print ""
            next
        }
        !usage {
            sub(/ +$/, "")
            gsub(/[][]/, "")
            description = description == "" ? $0 : description ". " $0 "."
            next
        }
        /^(Options|Positionals):/ || /^  -h,--help / || /^ *$/ { next }
        { print }
    '
    echo
done

echo '*Exit status*'
printf '%s\n' "$help" | sed -n '/^Exit codes:/,$p' | sed 1d
