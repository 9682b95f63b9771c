/*
 * Builds the bash completion script as one string: a fixed shell function into which the board
 * names, the dialog's control names and one case arm per command level are spliced. When the
 * script runs, it first completes an option's argument from the previous word. It then rebuilds
 * the command path from the words before the cursor, skipping --device, its folder and any option,
 * and matches that path against the level arms to offer options, subcommands or file names.
 */
#include "completion.h"

#include "common/device_facts.h"
#include "script/control_names.h"

namespace kxtool {

namespace {

// Joins with single spaces, the word-list form that compgen -W takes: {"a", "b"} gives "a b", and
// an empty list gives "".
std::string joined(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& word : words) {
        out += (out.empty() ? "" : " ") + word;
    }
    return out;
}

} // namespace

std::string bashCompletion(const std::vector<CommandLevel>& levels) {
    std::vector<std::string> boards;
    for (const kx::BoardFamily& family : kx::kBoardFamilies) {
        boards.emplace_back(family.name);
    }
    std::string levelCases;
    // Each level becomes one case arm, for example `'reg import') options='...'; commands='';
    // files=1 ;;`. The path is single-quoted so that a path with a space matches as a whole, and a
    // path that matches no arm falls to the `*` arm, which offers files.
    for (const CommandLevel& level : levels) {
        levelCases += "        '" + level.path + "') options='" + joined(level.options) +
                      "'; commands='" + joined(level.subcommands) +
                      "'; files=" + (level.takesFile ? "1" : "0") + " ;;\n";
    }
    return R"(# bash completion for kestrix-device (written by kestrix-device itself)
_kestrix_device() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=
    [ "$COMP_CWORD" -gt 0 ] && prev=${COMP_WORDS[COMP_CWORD-1]}
    case $prev in
    --device) COMPREPLY=($(compgen -d -- "$cur")); return ;;
    --script|--record|--output|-o) COMPREPLY=($(compgen -f -- "$cur")); return ;;
    --board) COMPREPLY=($(compgen -W ')" +
           joined(boards) + R"(' -- "$cur")); return ;;
    --format) COMPREPLY=($(compgen -W 'json text' -- "$cur")); return ;;
    --encoding) COMPREPLY=($(compgen -W 'utf-16 utf-8' -- "$cur")); return ;;
    --line-timeout) return ;;
    click) COMPREPLY=($(compgen -W ')" +
           joined(kx::dialogControlNames()) + R"(' -- "$cur")); return ;;
    esac
    # The command path so far, skipping --device and its folder.
    local path= word i=1 options commands files
    while [ $i -lt "$COMP_CWORD" ]; do
        word=${COMP_WORDS[i]}
        case $word in
        --device) i=$((i + 1)) ;;
        -*) ;;
        *) path=${path:+$path }$word ;;
        esac
        i=$((i + 1))
    done
    case $path in
)" + levelCases +
           R"(        *) options=; commands=; files=1 ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options --device --help" -- "$cur"))
    elif [ -n "$commands" ]; then
        COMPREPLY=($(compgen -W "$commands" -- "$cur"))
    elif [ "$files" = 1 ]; then
        COMPREPLY=($(compgen -f -- "$cur"))
    fi
}
complete -F _kestrix_device kestrix-device
)";
}

} // namespace kxtool
