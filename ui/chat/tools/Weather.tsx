// The weather card: day or night by the day's sunrise and sunset, the temperature now, the day's
// highest and lowest and a strip of the coming hours (6, or 5 on a narrow window).

import { useEffect, useState } from "react";
import { cn } from "@/components/utils";
import type { ToolViewProps } from "../ToolInvocationView";
import { MagicMessage } from "./common";
import { isRecord, list, num, parseResult, str } from "./tool-rules";

interface Forecast {
  currentTime: string;
  temperature: number;
  unit: string;
  hourlyTimes: string[];
  hourlyTemperatures: number[];
  hourlyUnit: string;
  sunrise: string;
  sunset: string;
}

/** Shown when a result carries no data to read. */
export const SAMPLE_FORECAST: Forecast = {
  currentTime: "2024-10-07T12:00",
  temperature: 18.4,
  unit: "°C",
  hourlyTimes: Array.from({ length: 24 }, (_, h) => `2024-10-07T${String(h).padStart(2, "0")}:00`),
  hourlyTemperatures: [12, 12, 11, 11, 11, 12, 13, 14, 15, 16, 17, 18, 18, 19, 19, 18, 17, 16, 15, 14, 13, 13, 12, 12],
  hourlyUnit: "°C",
  sunrise: "2024-10-07T07:15",
  sunset: "2024-10-07T18:45",
};

/** The forecast in a result, or the sample when the result has none. */
export function readForecast(result: unknown): { forecast: Forecast; sample: boolean } {
  const r = parseResult(result);
  if (!isRecord(r) || !isRecord(r.current)) return { forecast: SAMPLE_FORECAST, sample: true };
  const current = r.current;
  const hourly = isRecord(r.hourly) ? r.hourly : {};
  const daily = isRecord(r.daily) ? r.daily : {};
  const temperature = num(current.temperature_2m);
  const currentTime = str(current.time);
  if (temperature === undefined || currentTime === undefined) return { forecast: SAMPLE_FORECAST, sample: true };
  const times = list(hourly.time).map((t) => str(t) ?? "");
  const temps = list(hourly.temperature_2m).map((t) => num(t) ?? NaN);
  const unitOf = (units: unknown) => (isRecord(units) ? str(units.temperature_2m) : undefined) ?? "°";
  return {
    forecast: {
      currentTime,
      temperature,
      unit: unitOf(r.current_units),
      hourlyTimes: times,
      hourlyTemperatures: temps,
      hourlyUnit: unitOf(r.hourly_units),
      sunrise: str(list(daily.sunrise)[0]) ?? "",
      sunset: str(list(daily.sunset)[0]) ?? "",
    },
    sample: false,
  };
}

/** Local date-times without a zone compare as instants of the same clock. */
function instant(time: string): number {
  return Date.parse(time);
}

/** Day when the time lies between sunrise and sunset, bounds included, in either order. */
export function isDay(time: string, sunrise: string, sunset: string): boolean {
  const [t, a, b] = [instant(time), instant(sunrise), instant(sunset)];
  if ([t, a, b].some(Number.isNaN)) return true;
  return t >= Math.min(a, b) && t <= Math.max(a, b);
}

/** "7PM", "12AM". */
export function hourLabel(time: string): string {
  const match = /T(\d{1,2})/.exec(time);
  const hour = match ? Number(match[1]) % 24 : new Date(time).getHours();
  if (Number.isNaN(hour)) return "";
  const twelve = hour % 12 === 0 ? 12 : hour % 12;
  return `${twelve}${hour < 12 ? "AM" : "PM"}`;
}

function useHoursShown(): number {
  const narrow = () => typeof window !== "undefined" && window.innerWidth < 768;
  const [hours, setHours] = useState(() => (narrow() ? 5 : 6));
  useEffect(() => {
    const onResize = () => setHours(narrow() ? 5 : 6);
    window.addEventListener("resize", onResize);
    return () => window.removeEventListener("resize", onResize);
  }, []);
  return hours;
}

export function WeatherCard({ forecast }: { forecast: Forecast }) {
  const hoursShown = useHoursShown();
  const day = isDay(forecast.currentTime, forecast.sunrise, forecast.sunset);
  const first24 = forecast.hourlyTemperatures.slice(0, 24).filter((t) => Number.isFinite(t));
  const high = first24.length > 0 ? Math.ceil(Math.max(...first24)) : undefined;
  const low = first24.length > 0 ? Math.ceil(Math.min(...first24)) : undefined;
  const now = instant(forecast.currentTime);
  let start = forecast.hourlyTimes.findIndex((t) => !(instant(t) < now));
  if (start < 0) start = forecast.hourlyTimes.length;
  const hours = forecast.hourlyTimes.slice(start, start + hoursShown).map((time, i) => ({
    time,
    temperature: forecast.hourlyTemperatures[start + i],
  }));
  return (
    <div
      data-slot="tool-weather"
      data-daytime={day ? "day" : "night"}
      className={cn(
        "flex w-full max-w-[500px] flex-col gap-4 rounded-2xl p-4",
        day ? "bg-sky-300 text-sky-950" : "bg-indigo-900 text-indigo-50",
      )}
    >
      <div className="flex items-center justify-between gap-2">
        <div className="flex items-center gap-2">
          <div
            data-slot="weather-disc"
            className={cn("size-10 rounded-full", day ? "bg-yellow-300" : "bg-indigo-100")}
            aria-hidden
          />
          <div className="text-4xl font-medium" data-slot="weather-now">
            {Math.ceil(forecast.temperature)}
            {forecast.unit}
          </div>
        </div>
        {high !== undefined && low !== undefined && (
          <div className="text-sm" data-slot="weather-range">{`H:${high}° L:${low}°`}</div>
        )}
      </div>
      <div className="flex justify-between gap-2" data-slot="weather-hours">
        {hours.map(({ time, temperature }) => (
          <div key={time} className="flex flex-col items-center gap-1" data-slot="weather-hour">
            <div className="text-xs opacity-80">{hourLabel(time)}</div>
            <div className={cn("size-6 rounded-full", day ? "bg-yellow-300" : "bg-indigo-200")} aria-hidden />
            <div className="text-sm">
              {temperature !== undefined && Number.isFinite(temperature)
                ? `${Math.ceil(temperature)}${forecast.hourlyUnit}`
                : "–"}
            </div>
          </div>
        ))}
      </div>
    </div>
  );
}

export function Weather({ toolInvocation }: ToolViewProps) {
  const { state, result } = toolInvocation;
  if (state === "partial-call" || state === "call")
    return <MagicMessage>Racconta informazione meteroligiche</MagicMessage>;
  if (state !== "result") return null;
  const { forecast, sample } = readForecast(result);
  return (
    <div className="flex flex-col gap-1" data-sample={sample || undefined}>
      <WeatherCard forecast={forecast} />
    </div>
  );
}
