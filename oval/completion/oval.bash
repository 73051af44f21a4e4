# bash completion for ovalboth and ovalone: the options, also as
# --name=VALUE; the plot targets and file names (a name with spaces is one
# word, a directory ends in a slash with no space after it, tcp: waits for
# its host); the serial speeds and flow modes, the papers and the pen
# counts. Installed under each program's name.
#
# bash splits a word at the characters of COMP_WORDBREAKS, "=" and ":" among
# them, so that --plot=tcp:host reaches the function as "--plot" "=" "tcp"
# ":" "host". The pieces are joined back into the value of the option, and
# what is offered is cut to the piece readline replaces.

_oval_programs() {
  local i=$COMP_CWORD value=${COMP_WORDS[COMP_CWORD]}
  while ((i > 1)) && [[ ${COMP_WORDS[i]} == : || ${COMP_WORDS[i-1]} == : ]]; do
    value=${COMP_WORDS[i-1]}$value
    ((i--))
  done
  local option=${COMP_WORDS[i-1]} joined=
  if [[ $value == = ]]; then
    option=${COMP_WORDS[i-1]} value=
  elif [[ $option == = ]]; then
    option=${COMP_WORDS[i-2]}
    ((i--))
  elif [[ $value == --*=* ]]; then
    # "=" is no word break here: the option stays in the word.
    option=${value%%=*} joined=${value%%=*}= value=${value#*=}
  fi
  COMPREPLY=()

  local files=
  case $option in
    --plot)
      COMPREPLY=($(compgen -W 'Lpt1 COM1 - tcp:' -- "$value"))
      [[ $value == tcp:* ]] && COMPREPLY=()
      files=yes ;;
    --preview)
      files=yes ;;
    --serial)
      if [[ $value == *,* ]]; then
        COMPREPLY=($(compgen -P "${value%%,*}," -W 'query xon rts none' -- "${value#*,}"))
      else
        COMPREPLY=($(compgen -W '300 600 1200 2400 4800 9600 19200 38400 57600 115200' -- "$value"))
      fi ;;
    --paper)
      COMPREPLY=($(compgen -W 'a4 letter a3' -- "$value")) ;;
    --pens)
      COMPREPLY=($(compgen -W "$(echo {1..16})" -- "$value")) ;;
    --pen-force)
      COMPREPLY=($(compgen -W "$(echo {1..8})" -- "$value")) ;;
    --pen-speed|--resume-at)
      ;;
    --timeout)
      ;;
    *)
      local word
      for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
        [[ $word == -- ]] && return
      done
      [[ $value == -* || -z $value ]] || return
      COMPREPLY=($(compgen -W '--plot --portrait --serial --timeout --preview --preview-moves --paper --pens
        --pen-speed --pen-force --resume-at --help -h --version --' -- "$value"))
      return ;;
  esac

  if [[ $files && $value != tcp:* ]]; then
    # One name a line, so that a name with spaces stays one word; readline
    # quotes it and ends a directory in a slash.
    local name
    while IFS= read -r name; do
      COMPREPLY+=("$name")
      compopt -o filenames 2>/dev/null
    done < <(compgen -f -- "$value")
  fi
  # What readline replaces starts after the last ":" of the value where bash
  # split at it; a value joined to its option keeps the option before it,
  # and readline, which then sees no file name, is given a directory's slash.
  local before=
  [[ $COMP_WORDBREAKS == *:* && $value == *:* ]] && before=${value%"${value##*:}"}
  for i in "${!COMPREPLY[@]}"; do
    if [[ $joined && $files && -d ${COMPREPLY[i]} ]]; then
      COMPREPLY[i]+=/
      compopt -o nospace 2>/dev/null
    fi
    COMPREPLY[i]=$joined${COMPREPLY[i]#"$before"}
  done
  # A network target's host follows tcp: at once.
  [[ ${#COMPREPLY[@]} == 1 && ${COMPREPLY[0]} == *: ]] && compopt -o nospace 2>/dev/null
  return 0
}
complete -F _oval_programs ovalboth ovalone
