# Bash completion for tamsel-cli: its options (read from its --help), the
# values of --eol and --keep, folders for --temporary-directory, and file
# names, for --removed and operands, which are all that follow --.

_tamsel_cli() {
    local cur prev words cword split
    _init_completion -s || return

    case $prev in
        --eol)
            COMPREPLY=($(compgen -W 'auto crlf lf any' -- "$cur"))
            return
            ;;
        --keep)
            COMPREPLY=($(compgen -W 'first last' -- "$cur"))
            return
            ;;
        --temporary-directory)
            _filedir -d
            return
            ;;
        --removed)
            _filedir
            return
            ;;
        --help | -h | --version | -V | --memory | --skip-fields | -f | --skip-chars | -s | --check-chars | -w)
            return
            ;;
    esac
    $split && return

    local i
    for ((i = 1; i < cword; i++)); do
        if [[ ${words[i]} == -- ]]; then
            _filedir
            return
        fi
    done
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '$(_parse_help "$1")' -- "$cur"))
        # --eol= waits for its value
        [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace
        return
    fi
    _filedir
} &&
    complete -F _tamsel_cli tamsel-cli
