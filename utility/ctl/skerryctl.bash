# bash completion for skerryctl: actions, setting names and printer names.
# The names come from skerryctl itself (--setting-names, the printer list),
# so they always match the installed version and the print server.

_skerryctl_printers()
{
    skerryctl 2>/dev/null | cut -f1
}

_skerryctl()
{
    local cur prev
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD - 1]}
    case $prev in
    -p)
        mapfile -t COMPREPLY < <(compgen -W "$(_skerryctl_printers)" -- "$cur")
        return
        ;;
    -g)
        mapfile -t COMPREPLY < <(compgen -W "$(skerryctl --setting-names 2>/dev/null)" -- "$cur")
        return
        ;;
    -o)
        local names
        names=$(skerryctl --setting-names 2>/dev/null | sed 's/$/=/')
        mapfile -t COMPREPLY < <(compgen -W "$names" -- "$cur")
        compopt -o nospace 2>/dev/null
        return
        ;;
    --import)
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        return
        ;;
    --add-stock | --edit-stock | --delete-stock | --name | --size | --liners)
        return
        ;;
    esac
    local actions="-p -a -l -g -o --stocks --add-stock --edit-stock --delete-stock --name
        --size --liners --export --import --json --dry-run --setting-names --help --version"
    mapfile -t COMPREPLY < <(compgen -W "$actions" -- "$cur")
}

complete -F _skerryctl skerryctl
