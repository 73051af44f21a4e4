# bash completion for ovalboth and ovalone: the options, the plot targets,
# the serial speeds and flow modes. Installed under each program's name.

_oval_programs() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=${COMP_WORDS[COMP_CWORD-1]}
  COMPREPLY=()
  case $prev in
    --plot)
      COMPREPLY=($(compgen -W 'Lpt1 COM1 - tcp:' -- "$cur") $(compgen -f -- "$cur"))
      return ;;
    --serial)
      local speeds='300 600 1200 2400 4800 9600 19200 38400 57600 115200'
      if [[ $cur == *,* ]]; then
        COMPREPLY=($(compgen -P "${cur%%,*}," -W 'query xon rts none' -- "${cur#*,}"))
      else
        COMPREPLY=($(compgen -W "$speeds" -- "$cur"))
      fi
      return ;;
    --preview)
      COMPREPLY=($(compgen -f -- "$cur"))
      return ;;
    --paper)
      COMPREPLY=($(compgen -W 'a4 letter a3' -- "$cur"))
      return ;;
    --pens)
      COMPREPLY=($(compgen -W '1 6 8 16' -- "$cur"))
      return ;;
    --timeout)
      return ;;
  esac
  local word
  for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
    [[ $word == -- ]] && return
  done
  COMPREPLY=($(compgen -W '--plot --portrait --serial --timeout --preview --preview-moves --paper --pens --help --version --' -- "$cur"))
}
complete -F _oval_programs ovalboth ovalone
