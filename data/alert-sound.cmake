# The idle-stop warning's alert: a short two-tone chime (E6 and B6, 0.8 s, fading out), made with
# sox at build time. Included by src/checks, which places it beside the executable.
set(CANTAVO_ALERT_SOUND_SOX_ARGS
  -n -r 48000 -c 1 -b 16 <output>
  synth 0.8 sine 1318.5 synth 0.8 sine mix 1975.5 fade q 0.003 0.8 0.72 gain -9)
