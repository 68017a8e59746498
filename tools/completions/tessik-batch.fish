# fish completion for tessik-batch: its options, and file names for SEARCH-STRING and
# FILE-SPEC (fish's own completion of operands).
complete -c tessik-batch -s c -l case-sensitive -d 'compare letters as typed'
complete -c tessik-batch -s s -l subdirectories -d 'search the subdirectories too'
complete -c tessik-batch -s a -l absolute -d "take '*' and '?' literally"
complete -c tessik-batch -s f -l file-names-only -d 'list only the header line of each matching file'
complete -c tessik-batch -s n -l line-numbers -d 'begin each result line with its line number'
complete -c tessik-batch -l help -d 'show this help'
complete -c tessik-batch -l version -d 'show the version'
