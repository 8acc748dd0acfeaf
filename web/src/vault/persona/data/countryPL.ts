// Polish names, towns and streets. Source and licence: README.md.
import type { CountryData } from '../personaTypes';

const data: CountryData = {
  code: 'PL',
  language: 'Polish',
  women: ['Anna', 'Maria', 'Katarzyna', 'Małgorzata', 'Agnieszka', 'Barbara', 'Ewa', 'Krystyna', 'Magdalena', 'Joanna', 'Zuzanna', 'Julia', 'Zofia', 'Hanna', 'Aleksandra'],
  men: ['Piotr', 'Krzysztof', 'Andrzej', 'Tomasz', 'Jan', 'Paweł', 'Michał', 'Marcin', 'Stanisław', 'Jakub', 'Adam', 'Łukasz', 'Antoni', 'Szymon', 'Mateusz'],
  surnames: ['Nowak', 'Kowalski', 'Wiśniewski', 'Wójcik', 'Kowalczyk', 'Kamiński', 'Lewandowski', 'Zieliński', 'Szymański', 'Woźniak', 'Dąbrowski', 'Kozłowski', 'Jankowski', 'Mazur', 'Krawczyk'],
  // Family names take the feminine form for women.
  womenSurnames: ['Nowak', 'Kowalska', 'Wiśniewska', 'Wójcik', 'Kowalczyk', 'Kamińska', 'Lewandowska', 'Zielińska', 'Szymańska', 'Woźniak', 'Dąbrowska', 'Kozłowska', 'Jankowska', 'Mazur', 'Krawczyk'],
  towns: [
    { city: 'Warszawa', region: 'mazowieckie', postalCodes: ['00-001', '00-950', '02-495'] },
    { city: 'Kraków', region: 'małopolskie', postalCodes: ['30-001', '31-042'] },
    { city: 'Łódź', region: 'łódzkie', postalCodes: ['90-001', '93-120'] },
    { city: 'Wrocław', region: 'dolnośląskie', postalCodes: ['50-001', '53-333'] },
    { city: 'Poznań', region: 'wielkopolskie', postalCodes: ['60-001', '61-701'] },
    { city: 'Gdańsk', region: 'pomorskie', postalCodes: ['80-001', '80-831'] },
    { city: 'Lublin', region: 'lubelskie', postalCodes: ['20-001'] },
    { city: 'Katowice', region: 'śląskie', postalCodes: ['40-001'] },
  ],
  streets: {
    Polish: {
      patterns: ['ul. {name} {n}', 'al. {name} {n}'],
      names: ['Mickiewicza', 'Słowackiego', 'Kościuszki', 'Polna', 'Lipowa', 'Leśna', 'Ogrodowa', 'Szkolna', 'Kwiatowa', 'Sienkiewicza', 'Długa', 'Krótka'],
    },
  },
};
export default data;
