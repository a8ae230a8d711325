# bash completion for gedan-cli

_gedan_cli() {
  local cur prev words cword
  _init_completion || return

  local network="--proxy --no-proxy --cacert"
  local jobs="-j --jobs -x --connections --retries --retry-wait --lowest-speed -q --quiet"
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
    -o | -i | --input | --archive | -a | --batch-file)
      _filedir
      return
      ;;
    --cacert)
      _filedir '@(pem|crt|cer)'
      return
      ;;
    --proxy | -s | --select | -j | --jobs | -x | --connections | --retries | --retry-wait | --lowest-speed)
      return
      ;;
  esac

  case $command in
    "")
      COMPREPLY=($(compgen -W "list download get --help --version" -- "$cur"))
      ;;
    list)
      COMPREPLY=($(compgen -W "--json --help $network" -- "$cur"))
      ;;
    download)
      COMPREPLY=($(compgen -W "-d --dir -s --select $jobs --external --no-tags --lrc
        --archive --no-archive --json -a --batch-file --playlist-folder --no-playlist-folder
        --m3u --sync --help $network" -- "$cur"))
      ;;
    get)
      COMPREPLY=($(compgen -W "-o -i --input -d --dir $jobs --help $network" -- "$cur"))
      ;;
  esac
}
complete -F _gedan_cli gedan-cli
