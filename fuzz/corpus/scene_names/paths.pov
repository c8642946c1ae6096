text { ttf "timrom.ttf" "/proc/self/cwd/../x" 1, 0 }
#macro K() fopen #end
