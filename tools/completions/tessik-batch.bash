# bash completion for tessik-batch: its options until the first operand (or "--"), then
# file names for SEARCH-STRING and FILE-SPEC, and nothing after the two.

_tessik_batch() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local word operands=0 options_end=0 i
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if ((options_end)) || [[ $word != -?* ]]; then
      operands=$((operands + 1))
    elif [[ $word == -- ]]; then
      options_end=1
    elif [[ $word == --help || $word == --version ]]; then
      COMPREPLY=()  # either one ends the program at once
      return
    fi
  done
  # An operand ends the options, as the program reads them.
  ((operands > 0)) && options_end=1
  if ((!options_end)) && [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W '-c -s -a -f -n --case-sensitive --subdirectories --absolute
      --file-names-only --line-numbers --help --version --' -- "$cur"))
    return
  fi
  if ((operands >= 2)); then
    COMPREPLY=()
    return
  fi
  compopt -o filenames 2>/dev/null
  local IFS=$'\n'
  COMPREPLY=($(compgen -f -- "$cur"))
}
complete -F _tessik_batch tessik-batch
