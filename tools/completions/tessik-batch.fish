# fish completion for tessik-batch: its options until the first operand (or "--"), and
# file names for SEARCH-STRING and FILE-SPEC (fish's own completion of operands).

# Whether the words before the one being completed leave room for an option: the program
# reads options only up to its first operand or "--".
function __tessik_batch_takes_options
    set -l words (commandline -opc)
    for word in $words[2..-1]
        if contains -- $word -- -; or not string match -q -- '-*' $word
            return 1
        end
    end
    return 0
end

set -l options -c tessik-batch -n __tessik_batch_takes_options
complete $options -s c -l case-sensitive -d 'compare letters as typed'
complete $options -s s -l subdirectories -d 'search the subdirectories too'
complete $options -s a -l absolute -d "take '*' and '?' literally"
complete $options -s f -l file-names-only -d 'list only the header line of each matching file'
complete $options -s n -l line-numbers -d 'begin each result line with its line number'
complete $options -l help -d 'show this help'
complete $options -l version -d 'show the version'
