#!/usr/bin/env bash
# Restores the WebView2 SDK (the NuGet package Microsoft.Web.WebView2, version pinned in
# versions.txt) with the ordinary dotnet client into a folder outside the checkout, and prints the
# package's build/native folder as its last line: include/ holds WebView2.h, x64/ the loader DLL.
# A second run with the package already restored only prints the path.
#
#   QF_MINGW_CACHE  folder holding the SDK (default /var/cache/quietfile-mingw)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cache=${QF_MINGW_CACHE:-/var/cache/quietfile-mingw}
package=Microsoft.Web.WebView2
version=$(awk -v p="$package" '$1 == p { print $2 }' "$here/versions.txt")
[ -n "$version" ] || { echo "webview2 sdk: $package has no pinned version in versions.txt" >&2; exit 1; }

dir=$cache/webview2-$version
native=$dir/packages/$(echo "$package" | tr 'A-Z' 'a-z')/$version/build/native
if [ -f "$dir/.complete" ]; then
  echo "webview2 sdk: cached in $dir" >&2
  echo "$native"
  exit 0
fi

# The .NET SDK comes with the build machine (Debian packages none); only its restore is used.
command -v dotnet >/dev/null 2>&1 || { echo "webview2 sdk: the dotnet client (the .NET SDK) is missing" >&2; exit 1; }
rm -rf "$dir"
mkdir -p "$dir/project"
# A throw-away project whose only content is the reference; restoring it puts the package, with
# its native folder, into the packages folder.
cat >"$dir/project/restore.csproj" <<XML
<Project Sdk="Microsoft.NET.Sdk">
  <PropertyGroup>
    <TargetFramework>netstandard2.0</TargetFramework>
  </PropertyGroup>
  <ItemGroup>
    <PackageReference Include="$package" Version="[$version]" />
  </ItemGroup>
</Project>
XML
export DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1
if ! dotnet restore "$dir/project/restore.csproj" --packages "$dir/packages" >"$dir/restore.log" 2>&1; then
  cat "$dir/restore.log" >&2
  exit 1
fi
for f in include/WebView2.h include/WebView2EnvironmentOptions.h x64/WebView2Loader.dll; do
  [ -f "$native/$f" ] || { echo "webview2 sdk: the package lacks build/native/$f" >&2; exit 1; }
done
touch "$dir/.complete"
echo "$native"
