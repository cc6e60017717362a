# bash completion for orlinctl
# SPDX-License-Identifier: MIT
_orlinctl() {
  local cur prev words cword
  _init_completion 2>/dev/null || {
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    words=("${COMP_WORDS[@]}")
    cword=$COMP_CWORD
  }
  # The inventory: --inventory FILE on the line, else the default file.
  local inventory=${XDG_CONFIG_HOME:-$HOME/.config}/orlin/modules.toml i
  for ((i = 1; i < cword; i++)); do
    case ${words[i]} in
      --inventory) inventory=${words[i+1]} ;;
      --inventory=*) inventory=${words[i]#--inventory=} ;;
    esac
  done
  case $prev in
    -m|--module)
      # Module names are the inventory's table names; after a comma, the next name.
      local names prefix=""
      names=$(sed -n 's/^[[:space:]]*\[\([A-Za-z0-9_.-]*\)\][[:space:]]*\(#.*\)\{0,1\}$/\1/p' "$inventory" 2>/dev/null)
      [[ $cur == *,* ]] && prefix=${cur%,*},
      COMPREPLY=($(compgen -P "$prefix" -W "$names" -- "${cur##*,}"))
      return ;;
    --site)
      local sites
      sites=$(sed -n 's/^[[:space:]]*site[[:space:]]*=[[:space:]]*"\([^"]*\)".*/\1/p' "$inventory" 2>/dev/null | sort -u)
      COMPREPLY=($(compgen -W "$sites" -- "$cur"))
      return ;;
    --inventory)
      COMPREPLY=($(compgen -f -- "$cur"))
      return ;;
    -j|--jobs)
      COMPREPLY=($(compgen -W "1 2 4 8 16" -- "$cur"))
      return ;;
    -p|--port)
      local ports
      ports=$(orlinctl ports 2>/dev/null | cut -f1)
      COMPREPLY=($(compgen -W "$ports" -- "$cur") $(compgen -f -- "$cur"))
      return ;;
    -b|--baud)
      COMPREPLY=($(compgen -W "9600 19200 38400 57600 115200 230400 460800 921600" -- "$cur"))
      return ;;
    -o|--output) COMPREPLY=($(compgen -f -- "$cur")); return ;;
    --timeout|--name|--only) return ;;
  esac
  local commands="status reset dup-flag list info delete delete-all enroll verify snapshot template backup restore diff ports help"
  local command="" i
  for ((i = 1; i < cword; i++)); do
    case ${words[i]} in
      -p|--port|-b|--baud|-m|--module|--site|-j|--jobs|--inventory) ((i++)) ;;
      -*) ;;
      *) command=${words[i]}; break ;;
    esac
  done
  if [ -z "$command" ]; then
    COMPREPLY=($(compgen -W "$commands --port --baud --json --trace --help --version --module --site --all --jobs --inventory" -- "$cur"))
    return
  fi
  case $command in
    list) COMPREPLY=($(compgen -W "--csv" -- "$cur")) ;;
    dup-flag) COMPREPLY=($(compgen -W "allow forbid" -- "$cur")) ;;
    delete-all) COMPREPLY=($(compgen -W "--yes" -- "$cur")) ;;
    enroll) COMPREPLY=($(compgen -W "--five --name --admin --timeout" -- "$cur")) ;;
    snapshot) COMPREPLY=($(compgen -W "-o --output" -- "$cur")) ;;
    template) COMPREPLY=($(compgen -W "get put -o --output" -- "$cur") $(compgen -f -- "$cur")) ;;
    backup|diff) COMPREPLY=($(compgen -d -- "$cur")) ;;
    restore) COMPREPLY=($(compgen -W "--only --dry-run --replace" -- "$cur") $(compgen -d -- "$cur")) ;;
    help) COMPREPLY=($(compgen -W "$commands" -- "$cur")) ;;
  esac
}
complete -F _orlinctl orlinctl
