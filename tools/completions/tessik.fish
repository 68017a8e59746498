# fish completion for tessik: its one operand is the directory to start in.
complete -c tessik -x -a '(__fish_complete_directories (commandline -ct))'
