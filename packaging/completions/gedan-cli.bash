# bash completion for gedan-cli

_gedan_cli() {
  local cur prev words cword
  _init_completion || return

  local network="--proxy --no-proxy --cacert -v --verbose --config --no-config"
  local jobs="-j --jobs -x --connections --retries --retry-wait --lowest-speed --limit-rate
    -q --quiet"
  local command=""
  local i
  for ((i = 1; i < cword; i++)); do
    case ${words[i]} in
      list | download | get)
        command=${words[i]}
        break
        ;;
    esac
  done

  case $prev in
    -d | --dir)
      _filedir -d
      return
      ;;
    -i | --input | --archive | -a | --batch-file | --config)
      _filedir
      return
      ;;
    -o | --output)
      # get's file; download's name template is typed, not picked
      [[ $command == get ]] && _filedir
      return
      ;;
    --cacert)
      _filedir '@(pem|crt|cer)'
      return
      ;;
    --proxy | -s | --select | -j | --jobs | -x | --connections | --retries | --retry-wait | \
      --lowest-speed | --limit-rate)
      return
      ;;
  esac

  case $command in
    "")
      COMPREPLY=($(compgen -W "list download get -h --help --version" -- "$cur"))
      ;;
    list)
      COMPREPLY=($(compgen -W "--json -h --help $network" -- "$cur"))
      ;;
    download)
      COMPREPLY=($(compgen -W "-d --dir -s --select -o --output --dry-run $jobs --external
        --no-tags --no-cover --id3v2.3 --lrc --archive --no-archive --json -a --batch-file
        --playlist-folder --no-playlist-folder --m3u --sync -h --help $network" -- "$cur"))
      ;;
    get)
      COMPREPLY=($(compgen -W "-o --output -i --input -d --dir $jobs -h --help $network" -- "$cur"))
      ;;
  esac
}
complete -F _gedan_cli gedan-cli
