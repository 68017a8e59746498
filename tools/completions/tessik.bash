# bash completion for tessik: its one operand is the directory to start in.
complete -o dirnames -d tessik
