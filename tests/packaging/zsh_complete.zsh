# zsh_complete.zsh FPATH-DIR WORD...: what zsh's completion system offers for a command line,
# one match a line, as a user would get it by pressing Tab after WORD... in an interactive
# zsh. The words are typed into a zsh of its own on a pseudo-terminal, its compinit loading
# the completion functions from FPATH-DIR first; every match the completion adds is printed
# by a wrapper around compadd.
zmodload zsh/zpty || exit 1
dir=$1
shift
line="$*"

# Reads the shell's output until it holds `mark`; fails after about ten seconds.
await() {
  local chunk tries
  output=
  for tries in {1..200}; do
    if zpty -r -t shell chunk; then
      output+=$chunk
    else
      sleep 0.05
    fi
    [[ $output == *"$1"* ]] && return 0
  done
  return 1
}

zpty shell zsh -f -i
zpty -w shell "PS1=''; fpath=(${(q)dir} \$fpath); autoload -Uz compinit; compinit -u -D"
# The marks are printed in two parts so that the echo of the typed line never holds them.
zpty -w shell 'compadd() { local -a hits; builtin compadd -A hits "$@"; local h; for h in $hits; do print -r -- "MAT""CH<$h>"; done; builtin compadd "$@"; }'
zpty -w shell "print -r -- 'REA''DY'"
await READY || { echo "zsh did not start" >&2; exit 1; }
zpty -w -n shell "$line"$'\t'
sleep 0.5
# Empties the line the Tab may have filled in, then marks the end.
zpty -w shell $'\C-u'"print -r -- 'DO''NE'"
await DONE || { echo "zsh did not complete" >&2; exit 1; }
zpty -d shell
for output_line in ${(f)output}; do
  while [[ $output_line == *MATCH\<*\>* ]]; do
    output_line=${output_line#*MATCH<}
    print -r -- ${output_line%%>*}
  done
done | sort -u
