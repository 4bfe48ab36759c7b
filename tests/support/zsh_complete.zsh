#!/usr/bin/env zsh
# Prints, one a line, the words that zsh's completion system offers for a
# command line, with the completion functions of FPATH_DIR loaded first:
#   zsh -f zsh_complete.zsh FPATH_DIR 'droidtail --log-level '
# An interactive zsh on a pseudo-terminal gets the line and a Tab; compadd is
# wrapped to print what it adds between two marks. Exit status 2 on a timeout.
zmodload zsh/zpty || exit 3
dir=$1 typed=$2

zpty shell zsh -f -i
zpty -w shell "PROMPT= RPROMPT=; fpath=(${(q)dir} \$fpath); autoload -Uz compinit; compinit -u -D"
zpty -w shell 'bindkey "^I" complete-word; zstyle ":completion:*" insert-tab false'
# The mark is split in the typed text, so that the echo of this line holds no mark.
zpty -w shell 'mark() { print -r -- "<<""MARK>>" }; compprefuncs=(mark); comppostfuncs=(mark exit)'
zpty -w shell 'compadd() { if [[ ${@[1,(i)(-|--)]} == *-(O|A|D)\ * ]]; then builtin compadd "$@"; return; fi
  local -a hits; builtin compadd -A hits "$@"; print -rl -- "${hits[@]}"; builtin compadd "$@"; }'
zpty -w -n shell "$typed"$'\t'

marks=0 pending=
while (( SECONDS < 20 )); do
  if ! zpty -r -t shell chunk; then sleep 0.05; continue; fi
  pending+=$chunk
  while [[ $pending == *$'\n'* ]]; do
    line=${pending%%$'\n'*} pending=${pending#*$'\n'}
    line=${line%$'\r'}
    if [[ $line == *'<<MARK>>'* ]]; then
      (( ++marks == 2 )) && { zpty -d shell; exit 0; }
      continue
    fi
    (( marks == 1 )) && print -r -- "$line"
  done
done
zpty -d shell
exit 2
