# fish completion for gedan-cli

set -l commands list download get
complete -c gedan-cli -f
complete -c gedan-cli -n "not __fish_seen_subcommand_from $commands" -a list -d 'Print the songs of a playlist'
complete -c gedan-cli -n "not __fish_seen_subcommand_from $commands" -a download -d 'Save the songs of a playlist'
complete -c gedan-cli -n "not __fish_seen_subcommand_from $commands" -a get -d 'Download URLs with the engine alone'
complete -c gedan-cli -n "not __fish_seen_subcommand_from $commands" -l version -d 'Show the version'
complete -c gedan-cli -s h -l help -d 'Show the help'

# Every command that makes requests
complete -c gedan-cli -n "__fish_seen_subcommand_from $commands" -l proxy -x -d 'Send every request through this proxy'
complete -c gedan-cli -n "__fish_seen_subcommand_from $commands" -l no-proxy -d 'Go direct, whatever the environment says'
complete -c gedan-cli -n "__fish_seen_subcommand_from $commands" -l cacert -r -F -d 'Trust the authorities in this PEM file'
complete -c gedan-cli -n "__fish_seen_subcommand_from $commands" -s v -l verbose -d 'Print each request and the status of its answer'
complete -c gedan-cli -n "__fish_seen_subcommand_from $commands" -l config -r -F -d 'Read the options of this config file'
complete -c gedan-cli -n "__fish_seen_subcommand_from $commands" -l no-config -d 'Read no config file'

complete -c gedan-cli -n '__fish_seen_subcommand_from list download' -l json -d 'One JSON object a line'

# download and get
complete -c gedan-cli -n '__fish_seen_subcommand_from download get' -s d -l dir -x -a '(__fish_complete_directories)' -d 'The folder'
complete -c gedan-cli -n '__fish_seen_subcommand_from download get' -s j -l jobs -x -d 'Downloads at once (1-32)'
complete -c gedan-cli -n '__fish_seen_subcommand_from download get' -s x -l connections -x -d 'Connections per download (1-16)'
complete -c gedan-cli -n '__fish_seen_subcommand_from download get' -l retries -x -d 'Retries of a failed connection'
complete -c gedan-cli -n '__fish_seen_subcommand_from download get' -l retry-wait -x -d 'Pause before a retry (ms)'
complete -c gedan-cli -n '__fish_seen_subcommand_from download get' -l lowest-speed -x -d 'Slowest pace before a song is given up (B/s, 0: never)'
complete -c gedan-cli -n '__fish_seen_subcommand_from download get' -l limit-rate -x -d 'Bytes per second for the whole run (500K, 2M)'
complete -c gedan-cli -n '__fish_seen_subcommand_from download get' -s q -l quiet -d 'Print only failures and the summary'

complete -c gedan-cli -n '__fish_seen_subcommand_from download' -s s -l select -x -d 'The songs, by index (0,2,5-9)'
complete -c gedan-cli -n '__fish_seen_subcommand_from download' -l external -d 'Hand each song to xz.exe'
complete -c gedan-cli -n '__fish_seen_subcommand_from download' -s o -l output -x -d 'File names: {artist} {title} {name} {index} {playlist} {hash}'
complete -c gedan-cli -n '__fish_seen_subcommand_from download' -l dry-run -d 'Print where each song would go; write nothing'
complete -c gedan-cli -n '__fish_seen_subcommand_from download' -l no-tags -d 'Save songs without tags'
complete -c gedan-cli -n '__fish_seen_subcommand_from download' -l no-cover -d 'Tags without the cover image'
complete -c gedan-cli -n '__fish_seen_subcommand_from download' -l id3v2.3 -d 'Write the tags as ID3v2.3'
complete -c gedan-cli -n '__fish_seen_subcommand_from download' -l lrc -d 'Also save the lyrics'
complete -c gedan-cli -n '__fish_seen_subcommand_from download' -l archive -r -F -d 'The download archive'
complete -c gedan-cli -n '__fish_seen_subcommand_from download' -l no-archive -d 'Do not use the download archive'
complete -c gedan-cli -n '__fish_seen_subcommand_from download' -s a -l batch-file -r -F -d 'Also the links of a file'
complete -c gedan-cli -n '__fish_seen_subcommand_from download' -l playlist-folder -d 'A folder per playlist'
complete -c gedan-cli -n '__fish_seen_subcommand_from download' -l no-playlist-folder -d 'Every playlist in the folder itself'
complete -c gedan-cli -n '__fish_seen_subcommand_from download' -l m3u -d 'Write a playlist file per playlist'
complete -c gedan-cli -n '__fish_seen_subcommand_from download' -l sync -d 'Report what each playlist gained and lost'

complete -c gedan-cli -n '__fish_seen_subcommand_from get' -s o -l output -r -F -d 'The file'
complete -c gedan-cli -n '__fish_seen_subcommand_from get' -s i -l input -r -F -d 'The list of URLs'
