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
  case $prev in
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
  local commands="status reset dup-flag list info delete delete-all enroll verify snapshot template backup restore ports help"
  local command="" i
  for ((i = 1; i < cword; i++)); do
    case ${words[i]} in
      -p|--port|-b|--baud) ((i++)) ;;
      -*) ;;
      *) command=${words[i]}; break ;;
    esac
  done
  if [ -z "$command" ]; then
    COMPREPLY=($(compgen -W "$commands --port --baud --json --trace --help --version" -- "$cur"))
    return
  fi
  case $command in
    list) COMPREPLY=($(compgen -W "--csv" -- "$cur")) ;;
    dup-flag) COMPREPLY=($(compgen -W "allow forbid" -- "$cur")) ;;
    delete-all) COMPREPLY=($(compgen -W "--yes" -- "$cur")) ;;
    enroll) COMPREPLY=($(compgen -W "--five --name --admin --timeout" -- "$cur")) ;;
    snapshot) COMPREPLY=($(compgen -W "-o --output" -- "$cur")) ;;
    template) COMPREPLY=($(compgen -W "get put -o --output" -- "$cur") $(compgen -f -- "$cur")) ;;
    backup) COMPREPLY=($(compgen -d -- "$cur")) ;;
    restore) COMPREPLY=($(compgen -W "--only --dry-run --replace" -- "$cur") $(compgen -d -- "$cur")) ;;
    help) COMPREPLY=($(compgen -W "$commands" -- "$cur")) ;;
  esac
}
complete -F _orlinctl orlinctl
